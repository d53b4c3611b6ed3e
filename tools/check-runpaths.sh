#!/usr/bin/env bash
# Every program and shared library in the given folders searches only absolute folders for the
# libraries it needs: an empty or relative entry of its RPATH or RUNPATH is read by the loader
# relative to the current folder, so a library planted in the folder a run starts in would be
# loaded into the process.
#   check-runpaths.sh <folder>...
set -euo pipefail
status=0
checked=0
for folder in "$@"; do
  while IFS= read -r -d '' file; do
    [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = "177ELF" ] || continue
    checked=$((checked + 1))
    while IFS= read -r paths; do
      rest=$paths
      while :; do
        entry=${rest%%:*}
        case "$entry" in
          /* | '$ORIGIN' | '$ORIGIN/'*) ;;
          *) echo "'$file' searches the relative library folder '$entry' (search path '$paths')"; status=1 ;;
        esac
        [ "$rest" = "${rest#*:}" ] && break
        rest=${rest#*:}
      done
    done < <(readelf -d "$file" 2>/dev/null | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]$/\2/p')
  done < <(find "$folder" -maxdepth 1 -type f \( -perm -u+x -o -name '*.so*' \) -print0)
done
if [ "$checked" -eq 0 ]; then
  echo "no program or library found in: $*"
  exit 1
fi
exit $status
