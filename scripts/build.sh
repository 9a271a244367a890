#!/usr/bin/env bash
# Configures and builds Norvane. Usage: scripts/build.sh [BUILD_DIR] [extra cmake options...]
# ccache is used when installed (it keeps rebuilds of an unchanged file cheap).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
shift || true
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Relative paths, so that another checkout of the project shares the cache.
  export CCACHE_BASEDIR="$root"
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
cmake --build "$build"
