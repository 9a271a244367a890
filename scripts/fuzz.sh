#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer + UndefinedBehaviorSanitizer) in
# build-fuzz/ and runs them.
# Usage: scripts/fuzz.sh --ci                     every target for 60 s (the CI step)
#        scripts/fuzz.sh --long TARGET SECONDS    one target for as long as asked
#        scripts/fuzz.sh --list                   the targets' names
# Each run starts from the target's seeds and kept regression cases (fuzz/corpus/TARGET) and the
# inputs earlier runs found (build-fuzz/corpus/TARGET, where new ones go). A crash or failed check
# leaves its input in build-fuzz/artifacts/TARGET/ and fails the script; to rerun one input:
# build-fuzz/fuzz/fuzz_TARGET FILE.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
ci_seconds=60

targets() {
  local dir
  for dir in "$root"/fuzz/corpus/*/; do basename "$dir"; done
}

usage() {
  echo "usage: scripts/fuzz.sh --ci | --long TARGET SECONDS | --list" >&2
  exit 2
}

build_targets() {
  "$root/scripts/install-deps.sh" test
  "$root/scripts/build.sh" "$build" -DCMAKE_CXX_COMPILER=clang++ -DNORVANE_FUZZ=ON -DNORVANE_SANITIZE=ON \
    -DNORVANE_DESKTOP=OFF -DNORVANE_BUILD_TESTS=OFF -DNORVANE_BUILD_BENCH=OFF
}

# Runs one target for a number of seconds; prints one summary line, the whole log on a failure.
run_target() {
  local name=$1 seconds=$2
  local program="$build/fuzz/fuzz_$name" log="$build/logs/$name.log" dict="$root/fuzz/dict/$name.dict"
  mkdir -p "$build/corpus/$name" "$build/artifacts/$name" "$build/logs"
  local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
                 -artifact_prefix="$build/artifacts/$name/")
  [ -f "$dict" ] && options+=(-dict="$dict")
  if ! UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$program" "${options[@]}" "$build/corpus/$name" "$root/fuzz/corpus/$name" >"$log" 2>&1; then
    cat "$log" >&2
    echo "fuzz: $name failed; its input is in $build/artifacts/$name/" >&2
    return 1
  fi
  # libFuzzer's last status line: "#runs DONE cov: N ft: N corp: N/Nb ... exec/s: N rss: NMb"
  local done runs
  done=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1)
  runs=$(sed -n 's/^stat::number_of_executed_units: //p' "$log")
  printf '%-16s %5s s  %10s runs  exec/s %-7s cov %-5s ft %-6s corpus %s\n' "$name" "$seconds" "$runs" \
    "$(sed -n 's/.*exec\/s: \([0-9]*\).*/\1/p' <<<"$done")" "$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$done")" \
    "$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$done")" "$(sed -n 's/.* corp: \([^ ]*\).*/\1/p' <<<"$done")"
}

case "${1:-}" in
  --ci)
    [ $# -eq 1 ] || usage
    build_targets
    status=0
    for name in $(targets); do run_target "$name" "$ci_seconds" || status=1; done
    exit $status
    ;;
  --long)
    [ $# -eq 3 ] || usage
    [[ $2 =~ ^[a-z_]+$ && -d $root/fuzz/corpus/$2 ]] || { echo "fuzz: no target $2 (scripts/fuzz.sh --list)" >&2; exit 2; }
    [[ $3 =~ ^[1-9][0-9]*$ ]] || usage
    build_targets
    run_target "$2" "$3"
    ;;
  --list)
    targets
    ;;
  *)
    usage
    ;;
esac
