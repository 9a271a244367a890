#!/usr/bin/env bash
# Installs what running Norvane needs, builds it, prepares a demo home and runs Norvane's
# main job there, headless: it watches demo/inbox and moves spam to demo/spam.
# Usage: scripts/run.sh            the demo, in the console
#        scripts/run.sh --desktop  the same demo home with the window
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" run
# The program alone: the tests and benchmarks need more than running it does.
"$root/scripts/build.sh" "$root/build" -DNORVANE_BUILD_TESTS=OFF -DNORVANE_BUILD_BENCH=OFF

demo="$root/demo"
mkdir -p "$demo/inbox" "$demo/spam"
cp -n "$root/packaging/user_prefs.txt" "$demo/user_prefs.txt"
if [ ! -f "$demo/norvane.ini" ]; then
  cat > "$demo/norvane.ini" <<INI
[settings]
DirToMonitor=$demo/inbox
MonitorSubDirs=1
MessageExtention=.msg
SpamAction=4
MoveDir=$demo/spam/
DoLogging=1
LogFile=$demo/norvane.log
[spamassassin]
ExePath=/usr/bin/spamassassin
ConfigDir=/usr/share/spamassassin
UserPrefs=$demo/user_prefs.txt
Options=-L
INI
fi

cat <<TEXT
Norvane watches $demo/inbox (and its subdirectories).
Drop messages in from another terminal, for example:
    cp $root/samples/spam-gtube.msg $demo/inbox/
    cp $root/samples/ham.msg $demo/inbox/
Spam moves to $demo/spam, ham stays; each message gets a line below and in $demo/norvane.log.
Press Ctrl+C to stop.
TEXT
mode=--console
if [ "${1:-}" = "--desktop" ]; then mode=; fi
NORVANE_HOME="$demo" exec "$root/build/norvane" $mode
