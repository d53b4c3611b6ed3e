#!/usr/bin/env bash
# The checkout builds from its own files: the files git tracks (and the new ones it does not
# ignore) are copied into an empty folder with nothing beside it, configured there with the
# project's defaults, and the optical-data file is built from the tables inside the copy. Every
# dataset and attribute of that file equals the one of this build.
#   StandsAloneTest.sh <project root> <optical-data file of this build>
# Exit 77 (skipped) when the project is not a git checkout.
set -euo pipefail
project=$1
reference=$2
command -v git >/dev/null && git -C "$project" rev-parse --git-dir >/dev/null 2>&1 || {
  echo "not a git checkout: nothing to copy"; exit 77; }

place=$(mktemp -d)
trap 'rm -rf "$place"' EXIT
copy="$place/checkout"
mkdir "$copy"
(cd "$project" && git ls-files -z --cached --others --exclude-standard) |
  while IFS= read -r -d '' file; do
    [ -e "$project/$file" ] || continue
    mkdir -p "$copy/$(dirname "$file")"
    cp -p "$project/$file" "$copy/$file"
  done
[ -z "$(ls -A "$place" | grep -v '^checkout$')" ] || { echo "FAIL: the copy has company"; exit 1; }

cmake -S "$copy" -B "$place/build" > "$place/configure.log" 2>&1 || {
  echo "FAIL: configuring the lone copy failed"; tail -30 "$place/configure.log"; exit 1; }
cmake --build "$place/build" --target hv_optical_data -j "$(nproc)" > "$place/build.log" 2>&1 || {
  echo "FAIL: building hv_optical_data in the lone copy failed"; tail -30 "$place/build.log"; exit 1; }
generated="$place/build/bin/hv_optical_data.h5"
h5diff "$reference" "$generated" || { echo "FAIL: the lone copy's optical-data file differs"; exit 1; }
# h5diff compares the values; the dumps compare every dataset's and attribute's bytes as text.
cmp <(h5dump "$reference" | tail -n +2) <(h5dump "$generated" | tail -n +2) || {
  echo "FAIL: the dumps of the two optical-data files differ"; exit 1; }
echo "the lone copy configures, builds hv_optical_data, and its file equals this build's"
