#!/usr/bin/env bash
# Installs every Debian package that Norvane's build, tests and run need.
# Run as root (or through sudo) on Debian 12.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config ccache
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-charts-dev libqt6opengl6-dev libgl-dev
  libsystemd-dev libsqlite3-dev
  # tests
  googletest libgtest-dev libgmock-dev
  xvfb xauth imagemagick
  # the fuzz targets (scripts/fuzz.sh): clang with its sanitizer and libFuzzer runtimes
  clang libclang-rt-14-dev
  # the screenshots' generated history
  sqlite3
  # local days across a clock change in the history tests
  tzdata
  # the window on a real X server: a window manager, a tray host and tools to drive them
  openbox trayer x11-utils xdotool wmctrl
  systemd dbus-daemon
  # the Debian package and its checks (scripts/package.sh, scripts/package-test.sh)
  debhelper dpkg-dev fakeroot lintian desktop-file-utils
  # the classifier, as a program and as a daemon
  spamassassin spamc spamd
  # a real Maildir server for the Maildir tests (its delivery agent and doveadm come with it)
  dovecot-core
  # the end-to-end benchmark's recipe
  inotify-tools
  # fonts for the window
  fonts-dejavu-core fonts-liberation2
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  exec sudo "$0" "$@"
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
