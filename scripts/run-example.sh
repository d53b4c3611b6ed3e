#!/usr/bin/env bash
# Installs what is missing, builds hvcore in build/bin/ and runs it on an example, by default
# the light JV curve of a one-dimensional silicon cell (Voc, Jsc, FF and eta); the results
# file goes to build/. The exit code is hvcore's (0 success, 255 for its -1).
#   scripts/run-example.sh [example settings file]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/install-deps.sh"

build="$root/build"
export OPENBLAS_NUM_THREADS=1
cmake -S "$root" -B "$build"
cmake --build "$build" -j "$(nproc)" --target hvcore

example="${1:-$root/examples/cell-1D.txt}"
name=$(basename "$example" .txt)
exec "$build/bin/hvcore" "settingsfile=$example" "resultsfile=$build/${name}_results.h5"
