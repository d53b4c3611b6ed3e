#!/usr/bin/env bash
# The layer check refuses a desktop results reader that includes a core layer above
# settings, and accepts one that includes only foundation and its own headers.
set -euo pipefail
script="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/hvCore/src/foundation" "$work/hvGUI/src/results"
echo '#include "foundation/MessageList.h"' > "$work/hvCore/src/foundation/MessageList.cpp"
printf '#include "results/Reader.h"\n#include "foundation/MessageList.h"\n' \
  > "$work/hvGUI/src/results/Reader.cpp"
"$script" "$work/hvCore/src" > "$work/clean.txt" || { cat "$work/clean.txt"; exit 1; }
echo '#include "driver/CoreProgram.h"' >> "$work/hvGUI/src/results/Reader.cpp"
if "$script" "$work/hvCore/src" > "$work/bad.txt"; then
  echo "an include of driver passed the check"
  exit 1
fi
grep -q "Reader.cpp of the desktop results reader includes 'driver'" "$work/bad.txt"
