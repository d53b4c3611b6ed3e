#!/usr/bin/env bash
# The path check passes on the project and fails, naming each line, on a small tree whose build
# file, script and test source climb above its root.
#   CheckPathsTest.sh <check-paths.py> <project root>
set -euo pipefail
check=$1
project=$2
python3 "$check" "$project" || { echo "FAIL: the project itself names a path outside it"; exit 1; }

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/tools" "$tree/scripts" "$tree/tests/sub" "$tree/tests/inside"
up=..
beside="sha""red"
# Each line the check must find, with the file it stands in.
printf 'set(SOURCES "${CMAKE_SOURCE_DIR}/%s/%s/data")\n' "$up" "$beside" > "$tree/tools/CMakeLists.txt"
printf 'root=$(cd "$(dirname "${BASH_SOURCE[0]}")/%s/%s" && pwd)\n' "$up" "$up" > "$tree/scripts/run.sh"
printf 'include(${CMAKE_CURRENT_SOURCE_DIR}/%s/%s/%s/x.cmake)\n' "$up" "$up" "$up" > "$tree/tests/sub/CMakeLists.txt"
printf 'const char* kTable = "%s/%s/%s/data/table.csv";\n' "$up" "$up" "$up" > "$tree/tests/sub/Table.cpp"
# Paths that stay inside the root are fine.
printf 'add_subdirectory(${CMAKE_CURRENT_SOURCE_DIR}/%s/inside)\n' "$up" > "$tree/tests/sub/Other.cmake"
printf 'const char* kName = "sub/%s/%s/evil";\n' "$up" "$up" > "$tree/tests/inside/Zip.cpp"

set +e
output=$(python3 "$check" "$tree")
status=$?
set -e
[ "$status" -ne 0 ] || { echo "FAIL: the check passed a tree that leaves its root"; exit 1; }
for file in tools/CMakeLists.txt:1 scripts/run.sh:1 tests/sub/CMakeLists.txt:1 tests/sub/Table.cpp:1; do
  grep -qF "$file: names a path outside the project" <<<"$output" || { echo "FAIL: '$file' not named"; echo "$output"; exit 1; }
done
if grep -qE 'Other.cmake|Zip.cpp' <<<"$output"; then
  echo "FAIL: a path inside the root was named"; echo "$output"; exit 1
fi
echo "check-paths: the project passes; four climbing paths found, two inside paths passed"
