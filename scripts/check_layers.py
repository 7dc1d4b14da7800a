#!/usr/bin/env python3
"""Checks that the engine's libraries form one direction and that every include follows it.

Reads the libraries and their DEPS from the iq_add_library calls of src/**/CMakeLists.txt and the includes of
src/ as text. Fails (exit 1) when the DEPS close a cycle, or when a file includes a header of a library that its
own library does not depend on, directly or through its DEPS; prints the file, line and the two libraries. A
folder without a CMakeLists.txt belongs to the nearest one above it. The UPWARD list, which once named the upward
edges still to cut, is retired: any entry fails. Tests, benchmarks and tools are not read: they may include any
header.

Usage: scripts/check_layers.py [ROOT]   (ROOT defaults to the repository holding this script)
"""
import os
import re
import sys

LIBRARY_CALL = re.compile(r"iq_add_library\s*\(([^)]*)\)", re.S)
INCLUDE_LINE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inl", ".inc")
KEYWORDS = ("DEPS", "UPWARD", "SOURCES")


def section(words, keyword):
    """The words after a keyword of the call, up to the next keyword."""
    if keyword not in words:
        return []
    rest = words[words.index(keyword) + 1:]
    ends = [i for i, word in enumerate(rest) if word in KEYWORDS]
    return rest[:ends[0]] if ends else rest


def read_libraries(src, upward=None):
    """Returns {folder relative to src: library name} and {library name: [deps that are libraries of src]}; fills
    upward, when given, with {library name: [its UPWARD libraries]}."""
    folder_library = {}
    declared = {}
    upward_declared = {}
    for folder, dirs, files in os.walk(src):
        dirs.sort()
        if "CMakeLists.txt" not in files:
            continue
        with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8") as f:
            text = re.sub(r"#[^\n]*", "", f.read())
        match = LIBRARY_CALL.search(text)
        if not match:
            continue
        words = match.group(1).split()
        name = words[0]
        folder_library[os.path.relpath(folder, src)] = name
        declared[name] = section(words, "DEPS")
        upward_declared[name] = section(words, "UPWARD")
    # Only the engine's own libraries matter; imported targets (SDL2::SDL2, Threads::Threads) are dropped.
    deps = {name: [d for d in ds if d in declared] for name, ds in declared.items()}
    if upward is not None:
        upward.update({name: [d for d in ds if d in declared] for name, ds in upward_declared.items()})
    return folder_library, deps


def find_cycle(deps):
    """Returns one cycle of the DEPS graph as a list of names (first == last), or None."""
    state = {}
    stack = []

    def visit(name):
        state[name] = "open"
        stack.append(name)
        for dep in deps.get(name, []):
            if state.get(dep) == "open":
                return stack[stack.index(dep):] + [dep]
            if dep not in state:
                cycle = visit(dep)
                if cycle:
                    return cycle
        stack.pop()
        state[name] = "done"
        return None

    for name in sorted(deps):
        if name not in state:
            cycle = visit(name)
            if cycle:
                return cycle
    return None


def reachable(deps):
    """Returns {library: set of libraries it may include}: itself and its DEPS, transitively."""
    result = {}

    def walk(name):
        if name not in result:
            result[name] = {name}
            for dep in deps.get(name, []):
                result[name] |= walk(dep)
        return result[name]

    for name in deps:
        walk(name)
    return result


def library_of(path, src, folder_library):
    """The library owning a file under src (the nearest folder with a library), or None."""
    folder = os.path.dirname(os.path.relpath(path, src))
    while True:
        if folder in folder_library:
            return folder_library[folder]
        if not folder:
            return None
        folder = os.path.dirname(folder)


def check(root, out=sys.stdout):
    """Prints every fault under root/src; returns the number of faults."""
    src = os.path.join(root, "src")
    upward = {}
    folder_library, deps = read_libraries(src, upward)
    cycle = find_cycle(deps)
    if cycle:
        print("cycle in the libraries' DEPS: " + " -> ".join(cycle), file=out)
        return 1
    allowed = reachable(deps)
    faults = 0
    for owner in sorted(upward):
        for used in upward[owner]:
            print(f"{owner} lists UPWARD {used}: UPWARD is retired; move the code to the layer that owns it or give "
                  f"the lower library a hook", file=out)
            faults += 1
    for folder, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(folder, name)
            owner = library_of(path, src, folder_library)
            if owner is None:
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                lines = f.readlines()
            for number, line in enumerate(lines, 1):
                match = INCLUDE_LINE.match(line)
                if not match:
                    continue
                # The compiler looks beside the including file first, then in src/.
                target = os.path.join(folder, match.group(1))
                if not os.path.exists(target):
                    target = os.path.join(src, match.group(1))
                if not os.path.exists(target):
                    continue
                used = library_of(os.path.normpath(target), src, folder_library)
                if used is None or used in allowed[owner]:
                    continue
                print(f"{os.path.relpath(path, root)}:{number}: includes \"{match.group(1)}\": "
                      f"{owner} does not depend on {used}", file=out)
                faults += 1
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    faults = check(os.path.abspath(root))
    if faults:
        print(f"check_layers: {faults} fault(s); the layers are listed in docs/architecture.md", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
