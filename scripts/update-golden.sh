#!/usr/bin/env bash
# Reruns hvcore on every example that carries a "% Golden:" line and rewrites the figures of
# that line with the values the build gives now (six significant digits, units kept; a figure
# that moved by at most 1e-5 relative keeps its text). Use it only after a change that moves
# the physics, and say in the commit why the figures moved.
#   scripts/update-golden.sh [build folder, default build]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${1:-$root/build}"
hvcore="$build/bin/hvcore"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export OPENBLAS_NUM_THREADS=1

for example in "$root"/examples/*.txt; do
  grep -q '^% Golden: ' "$example" || continue
  results="$work/$(basename "$example" .txt).h5"
  "$hvcore" "settingsfile=$example" "resultsfile=$results" > "$work/log" 2>&1 || {
    echo "hvcore failed on $example:" >&2
    cat "$work/log" >&2
    exit 1
  }
  python3 - "$example" "$results" <<'PY'
import re, subprocess, sys
example, results = sys.argv[1], sys.argv[2]

def value(name):
    out = subprocess.run(["h5dump", "-m", "%.17g", "-d", "/Scalars/" + name, results], capture_output=True, text=True, check=True).stdout
    data = out[out.index("DATA {"):]
    return float(re.search(r"\(0(?:,0)*\):\s*([-0-9.eE+]+)", data).group(1))

lines = open(example).read().split("\n")
for i, line in enumerate(lines):
    if not line.startswith("% Golden: "):
        continue
    figures = []
    for item in line[len("% Golden: "):].split(";"):
        name, rest = [part.strip() for part in item.split("=")]
        old, unit = rest.split()[0], rest.split()[1]
        now = value(name)
        # A figure that moved by no more than its last printed digit keeps its text.
        text = old if abs(now - float(old)) <= 1e-5 * abs(float(old)) else "%.6g" % now
        figures.append("%s = %s %s" % (name, text, unit))
    new = "% Golden: " + "; ".join(figures)
    if new != line:
        print("%s:\n  was %s\n  now %s" % (example, line, new))
    lines[i] = new
open(example, "w").write("\n".join(lines))
PY
done
