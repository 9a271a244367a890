#!/usr/bin/env bash
# Pictures of the window's six pages for the README, as a user sees them: the built
# program under openbox on a virtual display, after a dozen messages of several kinds
# (judged by a stand-in classifier, so that the pictures take seconds) on top of a month
# of generated history in the ledger:
# docs/screenshot-{status,activity,history,settings,spamassassin,store-users}.png
# Usage: scripts/screenshot.sh [BUILD_DIR]   (default build/; the program is built there when missing)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
"$root/scripts/install-deps.sh" test
if [ ! -x "$build/norvane" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target norvane
fi

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/inbox" "$home/tmp"
mkdir -m 0700 "$home/runtime"
cp "$root/packaging/user_prefs.txt" "$home/user_prefs.txt"
# Judges as SpamAssassin would by a marker word, with points by how often it stands there.
cat > "$home/classifier" <<'SH'
#!/bin/sh
body=$(cat)
hits=$(printf '%s' "$body" | grep -o 'SPAM' | wc -l)
if [ "$hits" -gt 0 ]; then
  printf 'X-Spam-Flag: YES\nX-Spam-Status: Yes, hits=%d.%d required=5.0\n' $((hits * 4 + 2)) $((hits * 3 % 10))
else
  printf 'X-Spam-Status: No, hits=-1.2 required=5.0\n'
fi
printf '%s\n' "$body"
SH
chmod +x "$home/classifier"
cat > "$home/norvane.ini" <<INI
[settings]
Debug=1
DirToMonitor=$home/inbox
MonitorSubDirs=1
MessageExtention=.msg
MaxMessageSize=4
SpamAction=3
DoLogging=1
LogFile=$home/norvane.log
UserFromPath=$home/inbox/%u
[spamassassin]
ExePath=$home/classifier
SpamdHosts=
ConfigDir=/usr/share/spamassassin
[form]
FormTop=0
FormLeft=0
INI

export NORVANE_HOME=$home TMPDIR=$home/tmp PROGRAM=$build/norvane DOCS=$root/docs XDG_RUNTIME_DIR=$home/runtime
mkdir -p "$DOCS"

# A month of history: a short console run makes the ledger, then 400 generated rows go in,
# denser in the last day, two in five spam, one in five skipped or (a few) failed.
# Started by env, not in a subshell: the stop must reach the program itself, whose lock on the
# home would otherwise keep the window below from starting.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$PROGRAM" --console 2>"$home/console.err" >/dev/null & console=$!
for _ in $(seq 100); do grep -qs "File monitor is active" "$home/console.err" && break; sleep 0.1; done
kill -TERM $console; wait $console || true
sqlite3 "$home/norvane.db" <<'SQL'
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400)
INSERT INTO messages(device, inode, size, mtime, ctime, path, handled, verdict, result)
SELECT 0, 1000000 + i, 2000, i, i, '/generated/' || i || '.msg',
       CAST(strftime('%s', 'now') AS INTEGER) * 1000 -
         CASE WHEN i <= 160 THEN (i * 7919) % 86400 ELSE (i * 104729) % (30 * 86400) END * 1000,
       CASE i % 5 WHEN 0 THEN 'spam' WHEN 1 THEN 'spam'
                  WHEN 2 THEN CASE WHEN i % 3 = 0 THEN 'failed' ELSE 'skipped' END ELSE 'ham' END, ''
FROM n;
UPDATE state SET processed = processed + 400, spam = spam + 160, skipped = skipped + 80, nonspam = nonspam + 160;
SQL
xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24 -dpi 96" bash -c '
  set -euo pipefail
  openbox --sm-disable & wm=$!
  for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.1; done
  QT_QPA_PLATFORM=xcb "$PROGRAM" & program=$!
  for _ in $(seq 300); do grep -qs "Start monitor" "$NORVANE_HOME/debug.log" && break; sleep 0.1; done
  # A dozen messages of several kinds, some in the folders of a mail store.
  mkdir -p "$NORVANE_HOME/inbox/alice/new" "$NORVANE_HOME/inbox/bob/new"
  n=0
  for kind in spam ham spam ham big spam ham ham spam big ham spam; do
    n=$((n + 1))
    case $((n % 3)) in 0) dir=inbox;; 1) dir=inbox/alice/new;; 2) dir=inbox/bob/new;; esac
    file="$NORVANE_HOME/$dir/1718$((2000 + n)).M$((n * 37))P$((900 + n)).mail.example.org.msg"
    case $kind in
      spam) printf "From: offers@deals.example\nTo: alice@example.org\nSubject: Cheap watches %d\n\nSPAM SPAM buy now SPAM\n" $n > "$file";;
      ham) printf "From: bob@example.org\nTo: alice@example.org\nSubject: Minutes of meeting %d\n\nSee attached.\n" $n > "$file";;
      big) { printf "From: carol@example.org\nTo: bob@example.org\nSubject: Scanned invoice %d\n\n" $n; head -c 6000 /dev/zero | tr "\0" x; } > "$file";;
    esac
    sleep 0.3
  done
  for _ in $(seq 300); do
    [ "$(grep -c "" "$NORVANE_HOME/norvane.log" 2>/dev/null || echo 0)" -ge 10 ] && break
    sleep 0.2
  done
  sleep 2  # the last pass and its repaint
  window=$(for id in $(xdotool search --class norvane); do
             [ "$(xwininfo -id "$id" | sed -n "s/^ *Width: //p")" -ge 780 ] && echo "$id"; done | head -1)
  shot() { xdotool mousemove 1000 760; sleep 0.5; import -frame -window "$window" "$DOCS/screenshot-$1.png"; }
  # The navigation pictures right in the header: status, activity, history, settings, SpamAssassin,
  # store and users.
  page() { xdotool mousemove --window "$window" "$1" 40 click 1; sleep 0.8; shot "$2"; }
  shot status
  page 515 activity
  page 569 history
  # The Settings page after "Apply settings" (the button at the bottom right): the answer stands beside it.
  xdotool mousemove --window "$window" 623 40 click 1; sleep 0.8
  xdotool mousemove --window "$window" 700 528 click 1; sleep 1.5
  shot settings
  page 677 spamassassin
  page 731 store-users
  kill -TERM $program; wait $program || true
  kill $wm; wait $wm || true
'
echo "wrote $root/docs/screenshot-{status,activity,history,settings,spamassassin,store-users}.png"
