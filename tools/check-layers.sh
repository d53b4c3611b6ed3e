#!/usr/bin/env bash
# Fails when a library includes a header of a library above it in the layer order, so the
# layering that the build draws stays the layering of the code.
set -euo pipefail
src="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/hvCore/src}"
layers=(foundation results settings catalogue syntax materials device texture "electrical optics" driver)
# Front-end folders at the repository root, each with the core folders it may include; they
# rank above every core folder, so no core folder includes one of them.
frontends=("cloud:foundation" "cmd:foundation settings syntax materials device"
  "hvGUI/src:foundation results settings catalogue syntax materials device")
rank() {
  local i
  for i in "${!layers[@]}"; do
    for name in ${layers[$i]}; do
      [ "$name" = "$1" ] && { echo "$i"; return; }
    done
  done
  for i in "${!frontends[@]}"; do
    [ "${frontends[$i]%%:*}" = "$1" ] && { echo $((100 + i)); return; }
  done
  echo -1
}
status=0
for dir in "$src"/*/; do
  folder=$(basename "$dir")
  own=$(rank "$folder")
  [ "$own" -ge 0 ] || continue
  while IFS= read -r line; do
    file=${line%%:*}
    target=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$line")
    other=$(rank "$target")
    if [ "$other" -gt "$own" ] || { [ "$other" -eq "$own" ] && [ "$target" != "$folder" ]; }; then
      echo "layer violation: ${file#$src/} includes '$target' above or beside '$folder'"
      status=1
    fi
  done < <(grep -rHE '^#include "[^/"]+/' "$dir" || true)
done
root=$(cd "$src/../.." && pwd)
for entry in "${frontends[@]}"; do
  folder=${entry%%:*}
  allowed=" ${entry#*:} "
  own=$(rank "$folder")
  [ -d "$root/$folder" ] || continue
  while IFS= read -r line; do
    file=${line%%:*}
    target=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$line")
    other=$(rank "$target")
    if { [ "$other" -ge 0 ] && [ "$other" -lt 100 ] && [[ "$allowed" != *" $target "* ]]; } ||
       [ "$other" -gt "$own" ]; then
      echo "layer violation: ${file#$root/} includes '$target', not allowed in '$folder'"
      status=1
    fi
  done < <(grep -rHE '^#include "[^/"]+/' "$root/$folder" || true)
done
# The desktop program's display-free results reader sits on the core's lowest layers: besides
# its own headers ("results/...") it may include foundation and settings, nothing above.
gui_results="${2:-$src/../../hvGUI/src/results}"
if [ -d "$gui_results" ]; then
  ceiling=$(rank settings)
  while IFS= read -r line; do
    file=${line%%:*}
    target=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$line")
    [ "$target" = results ] && continue
    other=$(rank "$target")
    if [ "$other" -lt 0 ] || [ "$other" -gt "$ceiling" ]; then
      echo "layer violation: $(basename "$file") of the desktop results reader includes '$target'"
      status=1
    fi
  done < <(grep -rHE '^#include "[^/"]+/' "$gui_results" || true)
fi
# The desktop program's folders, lowest first: the base of every window, the display-free
# results reader, the 3-D views (whose VTK window, panel and scene the plot pages are built
# on), the plots, the control and cloud panels, the main frame. A folder includes its own
# headers and those of the folders before it; a folder missing from the order is refused.
gui_layers=(common results view3d plots control frame)
gui_rank() {
  local i
  for i in "${!gui_layers[@]}"; do
    [ "${gui_layers[$i]}" = "$1" ] && { echo "$i"; return; }
  done
  echo -1
}
gui="$root/hvGUI/src"
if [ -d "$gui" ]; then
  for dir in "$gui"/*/; do
    [ -d "$dir" ] || continue
    folder=$(basename "$dir")
    own=$(gui_rank "$folder")
    if [ "$own" -lt 0 ]; then
      echo "layer violation: folder 'hvGUI/src/$folder' has no place in the desktop program's layers"
      status=1
      continue
    fi
    while IFS= read -r line; do
      file=${line%%:*}
      target=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$line")
      if [ "$(gui_rank "$target")" -gt "$own" ]; then
        echo "layer violation: ${file#$root/} includes '$target' above '$folder'"
        status=1
      fi
    done < <(grep -rHE '^#include "[^/"]+/' "$dir" || true)
  done
fi
[ $status -eq 0 ] && echo "layers ok"
exit $status
