#!/usr/bin/env bash
# Writes the "measured" light JV curve of examples/fit-cell-1D-J0-Rseries.txt: the curve of
# that cell run without its optimisation, at the J0 and Rseries its settings give, as two
# columns (terminal voltage in V, terminal current density in mA/cm2) with a unit header.
#   scripts/make-fit-example-data.sh [build folder]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${1:-$root/build}"
example="$root/examples/fit-cell-1D-J0-Rseries.txt"
data="$root/examples/fit-cell-1D-J0-Rseries-light-JV.csv"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

OPENBLAS_NUM_THREADS=1 "$build/bin/hvcore" "settingsfile=$example" "resultsfile=$work/made.h5" "Optim.Enable = 0" >/dev/null
column() {  # the values of one dataset, one a line, with 10 significant digits
  h5dump -m "%.10g" -y -w 0 -o "$work/$2.txt" -d "$1" "$work/made.h5" >/dev/null
  tr ',' '\n' <"$work/$2.txt" | tr -d ' ' | sed '/^$/d'
}
column /Curves/Vterm V >"$work/V"
column /Curves/Jterm J >"$work/J"
{
  echo "V mA/cm2"
  paste -d ',' "$work/V" "$work/J"
} >"$data"
