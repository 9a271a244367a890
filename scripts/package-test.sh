#!/usr/bin/env bash
# CI: builds the Debian package, checks it with lintian, installs it, runs the installed
# copy on a console and on a (virtual) desktop, checks the installed unit with systemd's
# offline tools and its exposure, and purges the package. Changes the machine it runs
# on: as root, on a throw-away machine only. Needs no running systemd.
# Usage: scripts/package-test.sh [PACKAGE.deb]   (default: build it with scripts/package.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "package-test: run as root (it installs and purges the package)" >&2; exit 1; }
"$root/scripts/install-deps.sh" package

unit=/lib/systemd/system/Norvane.service
max_exposure=2.5
work=$(mktemp -d)
pids=()
user=norvane-ci
made_user=no
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [ "$made_user" = yes ]; then userdel -r "$user" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package-test: FAILED: $*" >&2; exit 1; }
step() { echo "== package-test: $*"; }

# Waits up to $1 seconds for the command to succeed, checking twice a second.
wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.5
  done
}

step "build"
if [ $# -ge 1 ]; then
  deb=$(realpath "$1")  # a package built before: the remaining checks only
else
  deb=$("$root/scripts/package.sh" "$work/dist" | tail -n 1)
fi
[ -f "$deb" ] || fail "no package was built"
echo "$deb"

step "lintian"
lintian --fail-on error --display-info "$deb" || fail "lintian reports errors"

step "install"
dpkg -i "$deb"
norvane --version
for f in /usr/bin/norvane /usr/share/norvane/user_prefs.txt /etc/norvane/user_prefs.txt "$unit" \
  /usr/share/applications/norvane.desktop /usr/share/icons/hicolor/scalable/apps/norvane.svg \
  /usr/share/man/man1/norvane.1.gz /usr/share/doc/norvane/copyright; do
  [ -f "$f" ] || fail "$f is not installed"
done
desktop-file-validate /usr/share/applications/norvane.desktop || fail "the desktop entry is not valid"

step "console run of the installed copy on a GTUBE message"
home="$work/home"
mkdir -p "$home/inbox"
printf '[settings]\nDirToMonitor=%s\n' "$home/inbox" >"$home/norvane.ini"
cp /usr/share/norvane/user_prefs.txt "$home/"
# The unit forbids writable executable memory; the same refusal (prctl PR_SET_MDWE,
# inherited by SpamAssassin's perl) shows that both work under it.
mdwe=()
if [ "$(uname -m)" = x86_64 ]; then
  mdwe=(perl -e 'syscall(157, 65, 1, 0, 0, 0) == 0 or die "PR_SET_MDWE: $!\n"; exec @ARGV or die "$!\n"' --)
fi
NORVANE_HOME="$home" "${mdwe[@]}" norvane --console >"$work/console.out" 2>"$work/console.err" &
console=$!
pids+=("$console")
wait_for 30 test -s "$work/console.err" || fail "the console run did not start watching"
cp "$root/samples/spam-gtube.msg" "$home/inbox/gtube.msg"
wait_for 180 grep -q "^X-Spam-Flag: YES" "$home/inbox/gtube.msg" ||
  { cat "$work/console.out" "$work/console.err"; fail "the GTUBE message was not marked"; }
wait_for 30 grep -q "gtube.msg" "$work/console.out" || fail "the console run did not report the message"
cat "$work/console.out"
kill -TERM "$console"
wait "$console" || fail "the console run did not end cleanly on SIGTERM"

step "the installed unit"
verify=(systemd-analyze verify)
command -v man >/dev/null || verify+=(--man=no)
"${verify[@]}" "$unit" || fail "systemd-analyze verify rejects $unit"
exposure() { systemd-analyze security --offline=true "$1" 2>/dev/null | sed -n 's/.*Overall exposure level for \(.*\)/\1/p'; }
echo "exposure: $(exposure "$unit")"
if [ -f /lib/systemd/system/spamd.service ]; then
  echo "exposure, for comparison: $(exposure /lib/systemd/system/spamd.service)"
fi
threshold=$(awk -v e="$max_exposure" 'BEGIN { print e * 10 }')
systemd-analyze security --offline=true --threshold="$threshold" "$unit" >/dev/null ||
  fail "the unit's exposure is above $max_exposure"

step "desktop run of the installed copy as an ordinary user"
if ! id "$user" >/dev/null 2>&1; then
  useradd --create-home --shell /bin/sh "$user"
  made_user=yes
fi
user_home=$(getent passwd "$user" | cut -d: -f6)
rm -rf "$user_home/.config/norvane"
# The session's directories of a login, in the user's own home.
runuser -u "$user" -- mkdir -p -m 0700 "$user_home/.session/runtime" "$user_home/.session/tmp"
runuser -u "$user" -- env -i HOME="$user_home" PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen \
  XDG_RUNTIME_DIR="$user_home/.session/runtime" TMPDIR="$user_home/.session/tmp" norvane >"$work/desktop.out" 2>&1 &
desktop=$!
pids+=("$desktop")
new_home="$user_home/.config/norvane"
wait_for 30 test -f "$new_home/user_prefs.txt" || { cat "$work/desktop.out"; fail "no home in $new_home"; }
kill -0 "$desktop" 2>/dev/null || { cat "$work/desktop.out"; fail "the desktop run ended at once"; }
cmp "$new_home/user_prefs.txt" /usr/share/norvane/user_prefs.txt || fail "the home's user_prefs.txt is not the shipped one"
# Besides the run's own lock (norvane.lock, gone with the run), the message ledger that every
# start keeps (norvane.db with its journal files, the heartbeat's norvane.state) and the key of
# Norvane's mark (norvane.key), nothing but user_prefs.txt.
written=$(cd "$new_home" && find . -mindepth 1 ! -name norvane.lock ! -name 'norvane.db*' ! -name norvane.state \
  ! -name norvane.key | sort | tr '\n' ' ')
[ "$written" = "./user_prefs.txt " ] || fail "the first start wrote more than user_prefs.txt: $written"
[ "$(stat -c %a "$new_home")" = 700 ] || fail "$new_home is not private"
[ "$(stat -c %U "$new_home/user_prefs.txt")" = "$user" ] || fail "the home's files do not belong to $user"
kill -TERM "$desktop"
wait "$desktop" || true
echo "home: $new_home ($written)"

step "purge"
# What the service and the administrator make for it goes too.
mkdir -p /var/lib/norvane /var/log/norvane /etc/systemd/system/Norvane.service.d
echo "[settings]" >/etc/norvane/norvane.ini
touch /var/log/norvane/norvane.log
printf '[Service]\nReadWritePaths=/srv/mail\n' >/etc/systemd/system/Norvane.service.d/override.conf
dpkg -L norvane | while read -r path; do [ -d "$path" ] || echo "$path"; done >"$work/files"
dpkg --purge norvane
left=()
while read -r path; do
  if [ -e "$path" ] || [ -L "$path" ]; then left+=("$path"); fi
done <"$work/files"
for dir in /etc/norvane /var/lib/norvane /var/log/norvane /usr/share/norvane /usr/share/doc/norvane \
  /etc/systemd/system/Norvane.service.d; do
  if [ -e "$dir" ]; then left+=("$dir"); fi
done
[ ${#left[@]} -eq 0 ] || fail "purge left behind: ${left[*]}"
echo "package-test: all checks passed"
