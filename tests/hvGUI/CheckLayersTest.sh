#!/usr/bin/env bash
# The layer check accepts a desktop shell that includes the job runner, the cloud client and
# core layers up to device, and refuses one that includes driver, electrical or optics.
set -euo pipefail
script="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/hvCore/src/foundation" "$work/hvGUI/src"
echo '#include "foundation/MessageList.h"' > "$work/hvCore/src/foundation/MessageList.cpp"
printf '#include "cmd/SimulationRunnerClass.h"\n#include "cloud/hvrestClass.h"\n#include "syntax/hvSettingsClass.h"\n#include "device/DomainClass.h"\n' \
  > "$work/hvGUI/src/Frame.cpp"
"$script" "$work/hvCore/src" > "$work/clean.txt" || { cat "$work/clean.txt"; exit 1; }
for layer in driver electrical optics; do
  cp "$work/hvGUI/src/Frame.cpp" "$work/Frame.saved"
  echo "#include \"$layer/Something.h\"" >> "$work/hvGUI/src/Frame.cpp"
  if "$script" "$work/hvCore/src" > "$work/bad.txt"; then
    echo "an include of $layer passed the check"
    exit 1
  fi
  grep -q "hvGUI/src/Frame.cpp includes '$layer', not allowed in 'hvGUI/src'" "$work/bad.txt"
  cp "$work/Frame.saved" "$work/hvGUI/src/Frame.cpp"
done
