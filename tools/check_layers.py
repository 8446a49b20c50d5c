#!/usr/bin/env python3
"""Checks that the program's layers point one way, that no folder includes
another folder's private headers, and that no header includes itself round a
circle, from the #include lines of the program's own sources (tests, the fuzz
target and the benchmarks are outside the layers).

Usage: tools/check_layers.py [SOURCE_DIR]; exit status 1 on a fault, each
named on one line."""
import os
import re
import sys

# The folders a folder's sources may include besides its own (doc/design.md).
ALLOWED = {
    "app": {"patterns", "training", "net", "console", "term"},
    "patterns": {"net", "console", "term"},
    "training": {"net", "console", "display", "term"},
    "display": {"term"},
    "net": set(),
    "console": {"term"},
    "term": set(),
}
# The headers a folder keeps to itself: its rooms' seams, which another
# folder reaches only through the folder's interface (term/device.h for the
# device, display/display.h for the display).
PRIVATE = {
    "term": {"device_port.h", "ways_out.h", "colours.h", "key_queue.h"},
    "display": {"backend.h", "detect.h", "window.h", "kitty.h", "sixel.h", "cells.h",
                "picture_fit.h"},
    "net": {"kernels.h", "fused.h", "fma_emulation.h", "fma_simd128.h", "exp_kernel.h",
            "sigmoid_kernel.h"},
}
OUTSIDE = {"tests", "fuzz"}  # sub-folders that are not part of the program
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def sources(root):
    for folder in ALLOWED:
        for here, dirs, files in os.walk(os.path.join(root, folder)):
            dirs[:] = [d for d in dirs if d not in OUTSIDE]
            for name in files:
                if name.endswith((".h", ".cpp")):
                    path = os.path.join(here, name)
                    yield os.path.relpath(path, root).replace(os.sep, "/")


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    faults = []
    includes = {}
    for path in sorted(sources(root)):
        with open(os.path.join(root, path), encoding="utf-8") as f:
            named = INCLUDE.findall(f.read())
        includes[path] = named
        folder = path.split("/")[0]
        for target in named:
            to = target.split("/")[0]
            if to == folder:
                continue
            if to not in ALLOWED[folder]:
                faults.append(f"{path} includes {target}: {folder}/ may not include {to}/")
            elif target.split("/")[-1] in PRIVATE.get(to, set()):
                faults.append(f"{path} includes {target}: a header private to {to}/")

    # A private header that is no longer there keeps nothing private.
    for folder, names in PRIVATE.items():
        for name in sorted(names):
            if not os.path.exists(os.path.join(root, folder, name)):
                faults.append(f"{folder}/{name} is named private but does not exist")

    # Circles among the headers: a depth-first walk, each header's state
    # 1 while it is on the path, 2 when done.
    state = {}

    def walk(path, trail):
        state[path] = 1
        for target in includes.get(path, []):
            if target not in includes:
                continue
            if state.get(target) == 1:
                circle = trail[trail.index(target):] + [target]
                faults.append("include circle: " + " -> ".join(circle))
            elif target not in state:
                walk(target, trail + [target])
        state[path] = 2

    for path in includes:
        if path not in state:
            walk(path, [path])

    for fault in faults:
        print(fault)
    print(f"{len(includes)} files checked, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
