#!/usr/bin/env bash
# Fails when an engine folder includes a header of a layer above it: the engine
# (tools, settings, monitor, processing, metrics) must build and run without the runs or the window.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
check() {  # folder, the folders it must not include
  local folder=$1; shift
  local pattern
  pattern="#include [<\"]($(IFS='|'; echo "$*"))/"
  if grep -rnE "$pattern" "src/$folder"; then
    echo "check-layers: src/$folder includes a layer above it (lines above)" >&2
    status=1
  fi
}
check tools settings monitor processing metrics console service desktop app
check settings monitor processing metrics console service desktop app
check monitor settings processing metrics console service desktop app
check processing metrics console service desktop app
check metrics console service desktop app
check console service desktop app
check service console desktop app
check desktop console app
exit $status
