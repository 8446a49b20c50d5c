#!/usr/bin/env python3
"""Tries tools/check_layers.py on small made-up source trees: each fault it
is there to catch is caught, and a clean tree passes."""
import os
import shutil
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")
REAL = os.path.join(os.path.dirname(CHECK), "..")


def tree(files):
    """A copy of the real tree's private headers (so that none is missing),
    plus the given files: {path: text}."""
    root = tempfile.mkdtemp()
    sys.path.insert(0, os.path.dirname(CHECK))
    import check_layers
    for folder, names in check_layers.PRIVATE.items():
        for name in names:
            os.makedirs(os.path.join(root, folder), exist_ok=True)
            open(os.path.join(root, folder, name), "w").close()
    for path, text in files.items():
        os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
        with open(os.path.join(root, path), "w") as f:
            f.write(text)
    return root


def faults(files):
    root = tree(files)
    result = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
    shutil.rmtree(root)
    lines = result.stdout.splitlines()[:-1]  # the last line counts
    assert (result.returncode != 0) == bool(lines), result.stdout
    return lines


CASES = [
    ("a clean tree", {"display/a.cpp": '#include "term/device.h"\n'}, []),
    ("an arrow up", {"term/a.cpp": '#include "display/display.h"\n'}, ["may not include display/"]),
    ("a private header", {"display/a.cpp": '#include "term/ways_out.h"\n'},
     ["private to term/"]),
    ("a circle", {"net/a.h": '#include "net/b.h"\n', "net/b.h": '#include "net/a.h"\n'},
     ["include circle"]),
    ("tests are outside", {"display/tests/a.cpp": '#include "term/ways_out.h"\n'}, []),
]

failed = 0
for name, files, expected in CASES:
    got = faults(files)
    ok = len(got) == len(expected) and all(e in g for e, g in zip(expected, got))
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else f": {got}"))
    failed += not ok
# The real tree names no private header that is not there.
real = subprocess.run([sys.executable, CHECK, REAL], capture_output=True, text=True)
print(("ok   " if "does not exist" not in real.stdout else "FAIL ") + "every private header exists")
failed += "does not exist" in real.stdout
sys.exit(1 if failed else 0)
