#!/usr/bin/env bash
# Fails when a folder includes a header of a layer above it: the engine (tools, store, settings,
# monitor, processing, metrics) must build and run without the runs or the window, and no folder
# of processing/ may include one that includes it back.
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
check tools store settings monitor processing metrics run console service desktop app
check store settings monitor processing metrics run console service desktop app
check settings store monitor processing metrics run console service desktop app
check monitor store settings processing metrics run console service desktop app
check processing metrics run console service desktop app
check metrics run console service desktop app
check run console service desktop app
check console service desktop app
check service console desktop app
check desktop console app

# The folders of processing/, bottom first; "." is processing/'s own files (the context every step
# reads, the message rule). A folder includes only those of a lower rank; those of one rank stand
# side by side and include none of each other.
processing_ranks=(
  "records mark"
  "."
  "scan ledger originals cleanup maildirs"
  "spamd verdict book restore"
  "private_spamd learning"
  "loop"
)
declare -A rank=()
for level in "${!processing_ranks[@]}"; do
  for folder in ${processing_ranks[$level]}; do rank[$folder]=$level; done
done
for dir in src/processing/*/; do
  folder=$(basename "$dir")
  if [[ -z ${rank[$folder]+set} ]]; then
    echo "check-layers: src/processing/$folder has no rank in scripts/check-layers.sh" >&2
    status=1
  fi
done
while IFS=: read -r file line include; do
  from=${file#src/processing/}
  from=${from%%/*}
  [[ $from == *.* ]] && from=.
  to=${include#*\"processing/}
  to=${to%%/*}
  [[ $to == *.* ]] && to=.
  [[ $from == "$to" || -z ${rank[$from]+set} || -z ${rank[$to]+set} ]] && continue
  if (( rank[$to] >= rank[$from] )); then
    echo "$file:$line:$include" >&2
    echo "check-layers: processing/$from must not include processing/$to (see the ranks in scripts/check-layers.sh)" >&2
    status=1
  fi
done < <(grep -rnE '#include "processing/' src/processing)
exit $status
