#!/usr/bin/env python3
"""Compiles every source file and header under src/ on its own with -fsyntax-only, in parallel, and names each
one that fails. Unity batches hide a missing include (a neighbour in the batch brings it in); this does not.

Usage: scripts/check_includes.py BUILD_DIR [PATH ...]
BUILD_DIR holds compile_commands.json (any configure of this project writes one). PATHs limit the check to those
files or folders; without them every .cpp and .h under src/ is checked. Exit code 1 when any file fails.
"""
import json
import os
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SRC = os.path.join(ROOT, "src")


def load_commands(build_dir):
    """Maps each real source file under src/ to its compile arguments (without -o, -c and the file)."""
    path = os.path.join(build_dir, "compile_commands.json")
    with open(path, encoding="utf-8") as f:
        entries = json.load(f)
    commands = {}
    for entry in entries:
        args = entry.get("arguments") or shlex.split(entry["command"])
        source = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        kept = []
        skip = False
        for arg in args[1:]:
            if skip:
                skip = False
                continue
            if arg in ("-o", "-MF", "-MT", "-MQ"):
                skip = True
                continue
            if arg in ("-c", "-MD", "-MMD") or os.path.normpath(os.path.join(entry["directory"], arg)) == source:
                continue
            kept.append(arg)
        # A unity batch names only the batch file: the flags still belong to every source of its folder.
        commands.setdefault(source, (args[0], entry["directory"], kept))
    return commands


def flags_for(path, commands, by_folder):
    """The flags of the file itself, else of a source in its folder or the nearest folder above it."""
    if path in commands:
        return commands[path]
    folder = os.path.dirname(path)
    while folder.startswith(SRC):
        if folder in by_folder:
            return by_folder[folder]
        folder = os.path.dirname(folder)
    return None


def check(path, commands, by_folder):
    found = flags_for(path, commands, by_folder)
    if found is None:
        return path, False, "no compile command for this folder (configure the build first)"
    compiler, directory, flags = found
    language = ["-x", "c++-header"] if path.endswith(".h") else []
    # A header is checked as its own translation unit; #pragma once in the main file is not worth a warning.
    extra = ["-Wno-pragma-once-outside-header"] if path.endswith(".h") and "clang" in compiler else []
    cmd = [compiler] + flags + extra + ["-fsyntax-only"] + language + [path]
    result = subprocess.run(cmd, cwd=directory, capture_output=True, text=True)
    return path, result.returncode == 0, result.stderr


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    build_dir = os.path.abspath(sys.argv[1])
    commands = load_commands(build_dir)
    by_folder = {}
    for source, found in commands.items():
        if source.startswith(SRC) and source.endswith(".cpp"):
            by_folder.setdefault(os.path.dirname(source), found)

    roots = [os.path.abspath(p) for p in sys.argv[2:]] or [SRC]
    files = []
    for root in roots:
        if os.path.isfile(root):
            files.append(root)
            continue
        for folder, _, names in os.walk(root):
            files.extend(os.path.join(folder, n) for n in names if n.endswith((".cpp", ".h")))
    files = sorted(f for f in files if f.startswith(SRC) and f.endswith((".cpp", ".h")))

    jobs = int(os.environ.get("IQ_JOBS", os.cpu_count() or 2))
    failed = []
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        for path, ok, output in pool.map(lambda p: check(p, commands, by_folder), files):
            if not ok:
                failed.append(path)
                print(f"FAILED: {os.path.relpath(path, ROOT)}")
                print(output.rstrip())
    print(f"check_includes: {len(files) - len(failed)} of {len(files)} files compile on their own"
          + (f"; {len(failed)} fail" if failed else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
