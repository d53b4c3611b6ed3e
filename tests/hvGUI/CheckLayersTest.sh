#!/usr/bin/env bash
# The layer check accepts a desktop shell that includes the job runner, the cloud client and
# core layers up to device, and refuses one that includes driver, electrical or optics. Among
# the desktop program's own folders it refuses an include of a later folder and a folder
# outside their order.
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

# One folder of the desktop program with one include, and the one line the check prints.
cases=(
  "common plots/PlotClass.h up"
  "common results/ResultsReaderClass.h up"
  "view3d plots/PlotClass.h up"
  "plots control/hvCloudPanel.h up"
  "control frame/hvGUIFrame.h up"
  "frame driver/CoreProgram.h core"
  "dialogs common/GuiThread.h unplaced"
  "plots view3d/hvVTKPanel.h ok"
  "frame control/hvSimControlPanel.h ok"
  "frame common/GuiThread.h ok"
  "control control/CloudRules.h ok"
)
for item in "${cases[@]}"; do
  read -r folder include verdict <<<"$item"
  tree=$(mktemp -d -p "$work")
  mkdir -p "$tree/hvCore/src/foundation" "$tree/hvGUI/src/$folder"
  echo "#include \"$include\"" > "$tree/hvGUI/src/$folder/Probe.h"
  target=${include%%/*}
  case $verdict in
    ok) expected="layers ok" ;;
    up) expected="layer violation: hvGUI/src/$folder/Probe.h includes '$target' above '$folder'" ;;
    core) expected="layer violation: hvGUI/src/$folder/Probe.h includes '$target', not allowed in 'hvGUI/src'" ;;
    unplaced) expected="layer violation: folder 'hvGUI/src/$folder' has no place in the desktop program's layers" ;;
  esac
  code=0
  "$script" "$tree/hvCore/src" > "$tree/out.txt" || code=$?
  if [ "$(cat "$tree/out.txt")" != "$expected" ] || { [ $verdict = ok ] && [ $code -ne 0 ]; } ||
     { [ $verdict != ok ] && [ $code -ne 1 ]; }; then
    echo "$folder including $include: exit code $code, printed:"
    cat "$tree/out.txt"
    exit 1
  fi
done
