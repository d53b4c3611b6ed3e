#!/usr/bin/env python3
"""Fails when a build file, script or test source names a path that leaves the project root.

The checkout builds and tests from its own files alone, so nothing may climb above it with '..'
or name the folder kept beside it for reading. A path is judged from what it starts at: the
project root (CMAKE_SOURCE_DIR, PROJECT_SOURCE_DIR, a script's $root), the file's own folder
(CMAKE_CURRENT_SOURCE_DIR, CMAKE_CURRENT_LIST_DIR, a script's own folder, or a relative path);
a path that starts at another variable or at '/' is not judged.

    tools/check-paths.py [project root]
"""
import os
import re
import sys

ROOT_VARS = {"CMAKE_SOURCE_DIR", "PROJECT_SOURCE_DIR", "root"}
FILE_DIR_VARS = {"CMAKE_CURRENT_SOURCE_DIR", "CMAKE_CURRENT_LIST_DIR", "HV_FILE_DIR"}
# A script's own folder, as the scripts spell it.
SCRIPT_DIR = re.compile(r'\$\(dirname "?\$(?:\{BASH_SOURCE\[0\]\}|0)"?\)')
PATH = re.compile(r'(?:\$\{?(\w+)\}?)?((?:[\w.+-]*/)+[\w.+-]*|\.\.)')
# The folder beside the checkout that holds what is for reading only.
BESIDE = re.compile(r'\.\./shared\b|\bshared/(?:spec|data|hooks|conventions)\b')
JUDGED_SUFFIXES = (".txt", ".cmake", ".sh", ".py", ".cpp", ".h", ".in")


def judged_files(root):
    for folder, subfolders, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        subfolders[:] = [d for d in subfolders
                         if not (rel == "." and (d.startswith("build") or d == ".git"))]
        top = rel.split(os.sep)[0]
        for name in files:
            path = os.path.join(folder, name)
            if name == "CMakeLists.txt" or name.endswith(".cmake"):
                yield path
            elif top in ("scripts", ".ci", "tools", "tests", "bench") and (
                    name.endswith(JUDGED_SUFFIXES) or "." not in name):
                yield path


def leaves_root(root, file_dir, var, path):
    if "/.." not in "/" + path:
        return False
    if var is None:
        if path.startswith("/"):
            return False
        base = file_dir
    elif var in ROOT_VARS:
        base = root
    elif var in FILE_DIR_VARS:
        base = file_dir
    else:
        return False
    resolved = os.path.normpath(os.path.join(base, path.lstrip("/")))
    return os.path.commonpath([resolved, root]) != root


def main():
    root = os.path.realpath(sys.argv[1] if len(sys.argv) > 1
                            else os.path.join(os.path.dirname(__file__), ".."))
    found = []
    for path in judged_files(root):
        try:
            with open(path, encoding="utf-8") as f:
                lines = f.read().splitlines()
        except (UnicodeDecodeError, OSError):
            continue
        file_dir = os.path.dirname(path)
        rel = os.path.relpath(path, root)
        for number, line in enumerate(lines, 1):
            line = SCRIPT_DIR.sub("${HV_FILE_DIR}", line)
            if BESIDE.search(line) or any(leaves_root(root, file_dir, m.group(1), m.group(2))
                                          for m in PATH.finditer(line)):
                found.append(f"{rel}:{number}: names a path outside the project: {line.strip()}")
    for entry in found:
        print(entry)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
