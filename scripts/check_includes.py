#!/usr/bin/env python3
"""Checks that every include of another module is declared in CMake and points downward.

    check_includes.py [<source root>]

Rules, over every .cpp/.hpp under src/ and tests/:
- A file of src/<module>/ may include "<other>/..." only when the module's library declares
  <other> (DEPS, or WIN_LIBS for what only the Windows build has, of pixelshroud_module, or a
  target_link_libraries line), and only when <other> comes before <module> in
  PIXELSHROUD_MODULES of the root CMakeLists.txt.
- A file of tests/<module>/ may include "<other>/..." only when the module's test program
  declares <other> (DEPS of pixelshroud_test); every test program links the test main and so
  what it links. A folder with several test programs holds each source to the program that
  lists it, and its other files (shared headers) to what the folder's programs declare. A helper of another module's tests folder may not be included at all: helpers
  that several folders use live in tests/support/.
- "support/<file>.hpp" needs support_<file> in the DEPS when tests/support/CMakeLists.txt makes
  such a library (pixelshroud_support); the other support files are in the test main. A file
  of tests/support/ may include only what its own library links. src/ never includes them.
- No file includes <latch>, <barrier> or <semaphore>: in the Windows build's standard library
  their waits can miss the wake-up that comes as they go to sleep, and sleep forever. A mutex
  and a condition variable do the same without that fault.
Prints one line per broken include and exits 1; prints nothing and exits 0 otherwise.
"""

import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SYSTEM_INCLUDE = re.compile(r'^\s*#\s*include\s+<([^>]+)>')
LOST_WAKE_UPS = {"latch", "barrier", "semaphore"}
CALL = re.compile(r"\b(pixelshroud_module|pixelshroud_test|pixelshroud_support|add_library|"
                  r"target_link_libraries)\s*\(([^)]*)\)", re.DOTALL)
KEYWORDS = {"SOURCES", "WIN_SOURCES", "NATIVE_SOURCES", "DEPS", "WIN_LIBS",
            "PUBLIC", "PRIVATE", "INTERFACE", "STATIC"}
TEST_MAIN = "pixelshroud_test_main"


def words(text):
    text = re.sub(r"#[^\n]*", "", text)
    return re.findall(r'"[^"]*"|[^\s"]+', text)


def module_list(root):
    text = (root / "CMakeLists.txt").read_text()
    found = re.search(r"set\(PIXELSHROUD_MODULES\s+([^)]*)\)", text)
    if not found:
        sys.exit("check_includes: no PIXELSHROUD_MODULES list in CMakeLists.txt")
    return words(found.group(1))


def target_of(module):
    return module.replace("/", "_")


def cmake_files(root):
    yield from (root / "src").rglob("CMakeLists.txt")
    yield from (root / "tests").rglob("CMakeLists.txt")


def declared_links(root):
    """Maps each target (module library, test_<name>, support_<file>) to what it links, lists
    the support libraries, maps each test source (relative to tests/) to its program and each
    tests/ folder to its programs."""
    links, supports = {}, set()
    test_sources, folder_programs = {}, {}
    for path in cmake_files(root):
        for kind, body in CALL.findall(path.read_text()):
            args = words(body)
            if not args or args[0].startswith("${"):
                continue
            name = args[0]
            if kind == "add_library":
                links.setdefault(name, set())
                continue
            if kind == "pixelshroud_test":
                name = "test_" + name
                folder = path.parent.relative_to(root / "tests").as_posix() if path.is_relative_to(
                    root / "tests") else None
                if folder is not None:
                    folder_programs.setdefault(folder, []).append(name)
                    section = None
                    for arg in args[1:]:
                        if arg in KEYWORDS:
                            section = arg
                        elif section in ("SOURCES", "WIN_SOURCES", "NATIVE_SOURCES"):
                            test_sources[f"{folder}/{arg}"] = name
            elif kind == "pixelshroud_support":
                name = "support_" + name
                supports.add(name)
            deps = links.setdefault(name, set())
            if kind == "target_link_libraries":
                deps.update(a for a in args[1:] if a not in KEYWORDS)
                continue
            section = None
            for arg in args[1:]:
                if arg in KEYWORDS:
                    section = arg
                elif section in ("DEPS", "WIN_LIBS"):
                    deps.add(arg)
            if kind in ("pixelshroud_test", "pixelshroud_support"):
                deps.add(TEST_MAIN)
    return links, supports, test_sources, folder_programs


def reachable(target, links):
    """What a test program or support library links, directly or through the test main and
    the support libraries it names; module libraries are not followed."""
    seen, todo = set(), [target]
    while todo:
        for dep in links.get(todo.pop(), ()):
            if dep not in seen:
                seen.add(dep)
                if dep == TEST_MAIN or dep.startswith("support_"):
                    todo.append(dep)
    return seen


def owner(rel, modules):
    """The module a path belongs to: the longest listed module folder that holds it."""
    best = None
    for module in modules:
        if rel == module or rel.startswith(module + "/"):
            if best is None or len(module) > len(best):
                best = module
    return best


def check(root):
    modules = module_list(root)
    order = {m: i for i, m in enumerate(modules)}
    links, supports, test_sources, folder_programs = declared_links(root)
    tops = {m.split("/")[0] for m in modules}
    tops |= {p.name for p in (root / "src").iterdir() if p.is_dir()}
    problems = []

    for tree in ("src", "tests"):
        for path in sorted((root / tree).rglob("*")):
            if path.suffix not in (".cpp", ".hpp", ".h") or not path.is_file():
                continue
            rel = path.relative_to(root / tree).as_posix()
            if tree == "tests" and rel.startswith("support/"):
                mine = None
                stem = "support_" + Path(rel).stem
                target = stem if stem in supports else TEST_MAIN
            else:
                mine = owner(rel, modules)
                if mine is None:
                    if tree == "src" or rel.split("/")[0] in tops:
                        problems.append(f"{tree}/{rel}: not in a listed module")
                    continue
                target = target_of(mine) if tree == "src" else "test_" + target_of(mine)
            if tree == "src":
                declared = links.get(target, set())
            elif rel in test_sources:
                target = test_sources[rel]
                declared = reachable(target, links)
            elif len(folder_programs.get(mine, [])) > 1:
                programs = folder_programs[mine]
                target = "/".join(programs)
                declared = set().union(*(reachable(p, links) for p in programs))
            else:
                declared = reachable(target, links)

            for line_no, text in enumerate(path.read_text().splitlines(), 1):
                system = SYSTEM_INCLUDE.match(text)
                if system and system.group(1) in LOST_WAKE_UPS:
                    problems.append(f"{tree}/{rel}:{line_no}: <{system.group(1)}>: its waits can sleep forever in "
                                    "the Windows build; use a mutex and a condition variable")
                    continue
                found = INCLUDE.match(text)
                if not found:
                    continue
                include = found.group(1)
                where = f"{tree}/{rel}:{line_no}: \"{include}\""
                if include.startswith("support/"):
                    library = "support_" + Path(include).stem
                    if tree == "src":
                        problems.append(f"{where}: the program includes a test helper")
                    elif library in supports and library != target and library not in declared:
                        problems.append(f"{where}: {target} does not declare {library}")
                    continue
                if include.split("/")[0] not in tops:
                    continue
                other = owner(include, modules)
                if other is None:
                    problems.append(f"{where}: not a listed module")
                    continue
                if tree == "tests" and (root / "tests" / include).is_file():
                    if other != mine:
                        problems.append(f"{where}: a helper of tests/{other}; shared test helpers "
                                        "live in tests/support/")
                    continue
                if other == mine:
                    continue
                if target_of(other) not in declared:
                    problems.append(f"{where}: {target} does not declare {target_of(other)}")
                elif tree == "src" and order[other] > order[mine]:
                    problems.append(f"{where}: {mine} includes {other}, which builds on it")
    return problems


def main():
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent
    problems = check(root)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
