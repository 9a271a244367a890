#!/usr/bin/env bash
# Builds the Debian package norvane_<version>_<arch>.deb with debhelper from debian/.
# Usage: scripts/package.sh [OUT_DIR]   (default: dist/; the .deb path is printed last)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-"$root/dist"}
"$root/scripts/install-deps.sh" package

# dpkg-buildpackage works in the source tree and leaves its results beside it: build
# in a clean copy of the committed and working files, so neither the checkout nor its
# parent directory collects build products.
# A fixed place, so that ccache finds the same paths in the compiler's arguments each time.
work=${TMPDIR:-/tmp}/norvane-package
rm -rf "$work"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/norvane"
(cd "$root" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$work/norvane")
cd "$work/norvane"
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$work/norvane"
  export NORVANE_CMAKE_ARGS=-DCMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
dpkg-buildpackage -b -us -uc -j"$(nproc)" >"$work/build.log" 2>&1 || { tail -n 60 "$work/build.log"; exit 1; }

mkdir -p "$out"
cp "$work"/norvane_*.deb "$out"/
ls "$out"/norvane_*.deb | sort | tail -n 1
