#!/usr/bin/env python3
"""Every test source of the build at hand is compiled into a program that ctest runs.

A test folder whose CMakeLists.txt gates its program on something that is never set builds
nothing and registers nothing, and no test fails: this check fails instead, naming each test
source that no registered test reaches.

    check_tests_registered.py <source root> <build folder> <programs file> <windows|native> <ctest>

The programs file, written by tests/scripts/CMakeLists.txt, has one line per executable of
the build: its file, its source folder and its sources, separated by tabs. A test source is a
file under tests/ named *_test.cpp; *_win_test.cpp ones belong to the Windows build alone and
*_native_test.cpp ones to the native build alone.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path


def programs(listing):
    """Each executable's file, to the set of its sources as absolute paths."""
    found = {}
    for line in Path(listing).read_text(encoding="utf-8").splitlines():
        if not line.strip():
            continue
        exe, folder, *sources = line.split("\t")
        found[os.path.realpath(exe)] = {os.path.realpath(os.path.join(folder, s)) for s in sources if s}
    return found


def commands(ctest, build):
    """The command line of every test ctest knows in the build.

    ctest writes its log (Testing/Temporary/LastTest.log) into the folder it lists, even when it
    only lists, and this check runs inside the build's own test run: it lists a copy of the
    build's test files instead, so the run's log of failures is kept."""
    with tempfile.TemporaryDirectory() as copy:
        for listed in Path(build).rglob("CTestTestfile.cmake"):
            target = Path(copy) / listed.relative_to(build)
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(listed, target)
        listing = subprocess.run([ctest, "--show-only=json-v1", "--test-dir", copy], capture_output=True,
                                 text=True, check=True).stdout
    return [test.get("command", []) for test in json.loads(listing)["tests"]]


def test_sources(root, windows):
    skip = "_native_test.cpp" if windows else "_win_test.cpp"
    tests = Path(root) / "tests"
    return sorted(os.path.realpath(p) for p in tests.rglob("*_test.cpp") if not p.name.endswith(skip))


def unregistered(root, build, listing, windows, ctest):
    known = programs(listing)
    run = set()
    for command in commands(ctest, build):
        for word in command:
            path = os.path.realpath(word) if os.path.isabs(word) else None
            if path in known:
                run |= known[path]
    return [source for source in test_sources(root, windows) if source not in run]


def main(argv):
    if len(argv) != 6 or argv[4] not in ("windows", "native"):
        print("usage: check_tests_registered.py <source root> <build folder> <programs file> <windows|native> <ctest>",
              file=sys.stderr)
        return 2
    root, build, listing, kind, ctest = argv[1:]
    missing = unregistered(root, build, listing, kind == "windows", ctest)
    for source in missing:
        print(f"{os.path.relpath(source, root)}: in no test program that ctest runs", file=sys.stderr)
    if missing:
        print(f"{len(missing)} test source(s) left out of the {kind} build's tests: look for a gate "
              "in their folder's CMakeLists.txt that is never met", file=sys.stderr)
        return 1
    print(f"every {kind} test source is in a test program that ctest runs")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
