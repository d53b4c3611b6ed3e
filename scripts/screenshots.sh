#!/usr/bin/env bash
# Writes pictures of the desktop program as a person sees it at 1280 x 738: after loading
# examples/cell-1D.txt, after its run, with the light JV curve and with the loss pie.
#   scripts/screenshots.sh [folder]     (default: screenshots/ in the build folder)
# Needs a build in build/ (cmake --build build --target hvgui_screenshots).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
program="$root/build/bin/hvgui_screenshots"
[ -x "$program" ] || { echo "build the program first: cmake --build build --target hvgui_screenshots" >&2; exit 2; }
folder=$(mkdir -p "${1:-$root/build/screenshots}" && cd "${1:-$root/build/screenshots}" && pwd)
OPENBLAS_NUM_THREADS=1 HV_SCREENSHOTS="$folder" "$root/scripts/with-xvfb.sh" "$program"
ls -1 "$folder"/*.png
