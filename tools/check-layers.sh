#!/usr/bin/env bash
# Fails when a library includes a header of a library above it in the layer order, so the
# layering that the build draws stays the layering of the code.
set -euo pipefail
src="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/hvCore/src}"
layers=(foundation settings catalogue syntax materials device texture "electrical optics" driver cloud cmd)
# The front-end libraries lie at the repository root, beside hvCore.
root=$(cd "$src/../.." && pwd)
rank() {
  local i
  for i in "${!layers[@]}"; do
    for name in ${layers[$i]}; do
      [ "$name" = "$1" ] && { echo "$i"; return; }
    done
  done
  echo -1
}
status=0
for dir in "$src"/*/ "$root"/cmd/; do
  [ -d "$dir" ] || continue
  folder=$(basename "$dir")
  own=$(rank "$folder")
  [ "$own" -ge 0 ] || continue
  while IFS= read -r line; do
    file=${line%%:*}
    target=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$line")
    other=$(rank "$target")
    if [ "$other" -gt "$own" ] || { [ "$other" -eq "$own" ] && [ "$target" != "$folder" ]; }; then
      echo "layer violation: ${file#$root/} includes '$target' above or beside '$folder'"
      status=1
    fi
  done < <(grep -rHE '^#include "[^/"]+/' "$dir" || true)
done
[ $status -eq 0 ] && echo "layers ok"
exit $status
