#!/usr/bin/env python3
"""Runs the README's runnable blocks as a new user would after the two set-up commands.

Fenced blocks whose info string is "sh runnable" run in bash, "python runnable" in the system's
Python, each in a folder laid out like the checkout after `scripts/run-example.sh`: examples/,
build/bin/ with the programs, and build/cell-1D_results.h5. A paragraph right after a block
that starts with "This prints" names, as code spans, lines that the block's output must hold
in that order.

    RunReadme.py <README.md> <examples folder> <programs folder> <python>
"""
import os
import re
import subprocess
import sys
import tempfile

BLOCK = re.compile(r"^```(\w+) runnable\n(.*?)^```\n(?:\n(This prints[^\n]*(?:\n[^\n]+)*))?",
                   re.MULTILINE | re.DOTALL)


def main():
    readme, examples, programs, python = sys.argv[1:5]
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    blocks = BLOCK.findall(text)
    if not blocks:
        print("FAIL: the README has no runnable block")
        return 1
    failed = 0
    with tempfile.TemporaryDirectory() as place:
        os.symlink(os.path.abspath(examples), os.path.join(place, "examples"))
        os.makedirs(os.path.join(place, "build"))
        os.symlink(os.path.abspath(programs), os.path.join(place, "build", "bin"))
        env = dict(os.environ, OPENBLAS_NUM_THREADS="1", MPLBACKEND="Agg")
        # What scripts/run-example.sh leaves behind.
        setup = subprocess.run([os.path.join("build", "bin", "hvcore"), "settingsfile=examples/cell-1D.txt",
                                "resultsfile=build/cell-1D_results.h5"], cwd=place, env=env,
                               capture_output=True, text=True, timeout=300)
        if setup.returncode != 0:
            print("FAIL: the example run of the set-up failed:\n" + setup.stdout + setup.stderr)
            return 1
        for number, (language, code, claim) in enumerate(blocks, 1):
            if language == "sh":
                command = ["bash", "-euo", "pipefail", "-c", code]
            elif language == "python":
                command = [python, "-c", code]
            else:
                print(f"FAIL: block {number} is of unknown language '{language}'")
                failed += 1
                continue
            run = subprocess.run(command, cwd=place, env=env, capture_output=True, text=True, timeout=600)
            if run.returncode != 0:
                print(f"FAIL: block {number} ({language}) exited with {run.returncode}:\n{code}\n"
                      f"{run.stdout}{run.stderr}")
                failed += 1
                continue
            lines = run.stdout.splitlines()
            at = 0
            for expected in re.findall(r"`([^`]+)`", claim or ""):
                while at < len(lines) and lines[at].strip() != expected:
                    at += 1
                if at == len(lines):
                    print(f"FAIL: block {number} did not print '{expected}' where the README says so:\n"
                          f"{run.stdout}")
                    failed += 1
                    break
                at += 1
            print(f"block {number} ({language}) ran")
        for picture in re.findall(r'savefig\("([^"]+)"\)', text):
            if not os.path.isfile(os.path.join(place, picture)):
                print(f"FAIL: the snippet wrote no '{picture}'")
                failed += 1
    print(f"README: {len(blocks)} runnable blocks, {failed} failures")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
