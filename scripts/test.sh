#!/usr/bin/env bash
# Installs what the tests need, builds and runs every test.
# Usage: scripts/test.sh             normal build in build/
#        scripts/test.sh --sanitize  AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
#        scripts/test.sh --headless  the program without the window (no Qt Widgets) in build-headless/
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" test
"$root/scripts/check-layers.sh"

case "${1:-}" in
  --sanitize)
    build="$root/build-asan"
    "$root/scripts/build.sh" "$build" -DNORVANE_SANITIZE=ON -DNORVANE_BUILD_TESTS=ON -DNORVANE_BUILD_BENCH=OFF
    export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    ;;
  --headless)
    build="$root/build-headless"
    "$root/scripts/build.sh" "$build" -DNORVANE_DESKTOP=OFF -DNORVANE_BUILD_TESTS=ON -DNORVANE_BUILD_BENCH=OFF
    if ldd "$build/norvane" | grep -q Qt6Widgets; then
      echo "test.sh: the headless program links Qt Widgets" >&2
      exit 1
    fi
    ;;
  "")
    build="$root/build"
    # scripts/run.sh builds here without the tests and the benchmarks: both come back.
    "$root/scripts/build.sh" "$build" -DNORVANE_BUILD_TESTS=ON -DNORVANE_BUILD_BENCH=ON
    ;;
  *)
    echo "usage: scripts/test.sh [--sanitize | --headless]" >&2
    exit 2
    ;;
esac
cd "$build"
ctest --output-on-failure -j2 --timeout 600 --no-tests=error
