#!/usr/bin/env bash
# Installs the Debian packages that one use of Norvane needs, on Debian 12, as root (or through sudo).
# Usage: scripts/install-deps.sh SET...   the sets named (several may be)
#        scripts/install-deps.sh          every set: a development machine
#   run      building and running Norvane (scripts/run.sh)
#   test     run's and what the tests start (scripts/test.sh)
#   package  run's and what building and checking the Debian package needs (scripts/package.sh,
#            scripts/package-test.sh)
# Only what is missing is installed. A failed step names its packages and the command to retry.
set -euo pipefail

run=(
  # the build
  cmake ninja-build g++ pkg-config ccache
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-charts-dev libqt6opengl6-dev libgl-dev
  libsystemd-dev libsqlite3-dev
  # the classifier, as a program and as a daemon
  spamassassin spamc spamd
  # fonts for the window
  fonts-dejavu-core fonts-liberation2
)
test=(
  googletest libgtest-dev libgmock-dev
  # local days across a clock change in the history tests; a locale built with a decimal comma
  tzdata locales
  # the window on a real X server: a window manager, a tray host and tools to drive them
  xvfb xauth openbox trayer x11-utils xdotool wmctrl
  # the unit checks and a private system bus
  systemd dbus-daemon
  # a real mail server for the Maildir tests: its delivery agent, doveadm, IMAP and LMTP
  dovecot-core dovecot-imapd dovecot-lmtpd
  # scripts/screenshot.sh: the pictures and the generated history
  imagemagick sqlite3
  # the benchmarks' recipes
  inotify-tools python3
  # the fuzz targets (scripts/fuzz.sh): clang with its sanitizer and libFuzzer runtimes
  clang libclang-rt-14-dev
)
package=(
  build-essential debhelper dpkg-dev fakeroot lintian desktop-file-utils git
  # the installed unit's checks (systemd-analyze)
  systemd
)

# What a package's maintainer scripts run without depending on it: installed in a step before it.
# spamassassin's postinst imports its update keys with gpg as soon as gpg is there, and gpg then
# needs gpg-agent.
declare -A needed_first=(
  [spamassassin]="gpg gpg-agent"
)

case $# in
  0) sets=(run test package) ;;
  *) sets=("$@") ;;
esac
wanted=()
for set in "${sets[@]}"; do
  case $set in
    run) wanted+=("${run[@]}") ;;
    test) wanted+=("${run[@]}" "${test[@]}") ;;
    package) wanted+=("${run[@]}" "${package[@]}") ;;
    *)
      echo "usage: scripts/install-deps.sh [run | test | package]..." >&2
      exit 2
      ;;
  esac
done

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

missing=()
first=()
for p in $(printf '%s\n' "${wanted[@]}" | sort -u); do
  installed "$p" && continue
  missing+=("$p")
  for q in ${needed_first[$p]:-}; do installed "$q" || first+=("$q"); done
done
# spamd depends on systemd or a system log daemon, and apt would take systemd: where neither is
# there nor wanted, the log daemon, so that running Norvane does not bring systemd in.
log_daemon_there() {
  installed systemd || [[ " ${wanted[*]} " == *" systemd "* ]] ||
    dpkg-query -W -f='${Status} ${Provides}\n' 2>/dev/null | grep -q "^install ok installed.*system-log-daemon"
}
if [[ " ${missing[*]} " == *" spamd "* ]] && ! log_daemon_there; then
  missing+=(rsyslog)
fi
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: run it as root: it installs ${missing[*]}" >&2; exit 1; }
  exec sudo "$0" "$@"
fi
export DEBIAN_FRONTEND=noninteractive

# Runs one apt-get step (its arguments after "apt-get"); when it fails, says which packages dpkg
# could not set up, or else which the step was to install, and the command that tries it again.
step() {
  local log status=0
  log=$(mktemp)
  apt-get "$@" 2>&1 | tee "$log" || status=$?
  local broken
  broken=$(sed -n 's/^dpkg: error processing package \([^ ]*\) .*/\1/p' "$log" | sort -u | tr '\n' ' ')
  rm -f "$log"
  [ "$status" -eq 0 ] && return 0
  local packages=()
  for word in "${@:2}"; do [[ $word == -* ]] || packages+=("$word"); done
  echo >&2
  if [ -n "$broken" ]; then
    echo "install-deps: dpkg could not set up ${broken% } (while installing ${packages[*]})" >&2
  elif [ ${#packages[@]} -gt 0 ]; then
    echo "install-deps: apt-get could not install ${packages[*]}" >&2
  else
    echo "install-deps: apt-get $1 failed" >&2
  fi
  echo "install-deps: once the cause above is mended, try again with:" >&2
  echo "    DEBIAN_FRONTEND=noninteractive apt-get $*" >&2
  exit 1
}

step update -qq
if [ ${#first[@]} -gt 0 ]; then
  step install -y -qq --no-install-recommends $(printf '%s\n' "${first[@]}" | sort -u)
fi
step install -y -qq --no-install-recommends "${missing[@]}"
