#!/usr/bin/env bash
# Pictures of the "Settings" and "SpamAssassin" pages, filled from a sample record,
# for the documentation: docs/screenshot-settings.png and docs/screenshot-spamassassin.png.
# Usage: scripts/screenshot-settings.sh [BUILD_DIR]   (needs xvfb-run, package xvfb)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target pages_screenshot
mkdir -p "$root/docs"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" \
  "$build/tests/desktop/pages_screenshot" "$root/docs/screenshot-settings.png" "$root/docs/screenshot-spamassassin.png"
echo "Written: docs/screenshot-settings.png docs/screenshot-spamassassin.png"
