#!/usr/bin/env bash
# Takes docs/screenshot-status.png: the window's Status page on a virtual display, after
# the real SpamAssassin has judged the GTUBE sample and the ham sample.
# Usage: scripts/screenshot.sh [BUILD_DIR]   (default build/; the program is built there when missing)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
if [ ! -x "$build/norvane" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target norvane
fi

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/inbox" "$home/tmp"
mkdir -m 0700 "$home/runtime"
cp "$root/packaging/user_prefs.txt" "$home/user_prefs.txt"
cat > "$home/norvane.ini" <<INI
[settings]
Debug=1
DirToMonitor=$home/inbox
MessageExtention=.msg
SpamAction=3
DoLogging=1
LogFile=$home/norvane.log
[form]
FormTop=0
FormLeft=0
INI

# The screen is the window's size and has no window manager: the picture is the window.
export NORVANE_HOME=$home TMPDIR=$home/tmp PROGRAM=$build/norvane SHOT=$root/docs/screenshot-status.png
export SAMPLES=$root/samples XDG_RUNTIME_DIR=$home/runtime
xvfb-run --auto-servernum --server-args="-screen 0 780x580x24 -dpi 96" bash -c '
  set -euo pipefail
  "$PROGRAM" & program=$!
  # The debug log tells when the watcher is up.
  for _ in $(seq 300); do grep -qs "Start monitor" "$NORVANE_HOME/debug.log" && break; sleep 0.1; done
  cp "$SAMPLES/spam-gtube.msg" "$NORVANE_HOME/inbox/gtube.msg"
  cp "$SAMPLES/ham.msg" "$NORVANE_HOME/inbox/ham.msg"
  for _ in $(seq 600); do
    [ -f "$NORVANE_HOME/norvane.log" ] && [ "$(wc -l < "$NORVANE_HOME/norvane.log")" -ge 2 ] && break
    sleep 0.2
  done
  sleep 1  # the last repaint after the pass
  import -window root "$SHOT"
  kill -TERM $program
  wait $program
'
echo "wrote $root/docs/screenshot-status.png"
