#!/usr/bin/env python3
"""The include check over small trees of its own: a tree that keeps the rules passes, and each
kind of broken include is reported at its line.

    check_includes_test.py <path of scripts/check_includes.py>
"""

import importlib.util
import sys
import tempfile
import unittest
from pathlib import Path

SCRIPT = Path(sys.argv.pop(1) if len(sys.argv) > 1 else
              Path(__file__).resolve().parents[2] / "scripts" / "check_includes.py")
spec = importlib.util.spec_from_file_location("check_includes", SCRIPT)
check_includes = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_includes)

# Three modules, each building on the one before; the tests of `upper` use a support helper.
GOOD = {
    "CMakeLists.txt": "set(PIXELSHROUD_MODULES\n  core\n  lower\n  upper\n)\n",
    "src/core/CMakeLists.txt": "pixelshroud_module(core SOURCES a.cpp)\n",
    "src/core/a.hpp": "#pragma once\n",
    "src/lower/CMakeLists.txt": "pixelshroud_module(lower SOURCES l.cpp DEPS core)\n",
    "src/lower/l.hpp": '#include "core/a.hpp"\n',
    "src/upper/CMakeLists.txt": "pixelshroud_module(upper SOURCES u.cpp\n  DEPS core lower)\n",
    "src/upper/u.cpp": '#include "upper/u.hpp"\n#include "lower/l.hpp"\n#include <vector>\n',
    "src/upper/u.hpp": '#include "core/a.hpp"\n',
    "tests/support/CMakeLists.txt": (
        "add_library(pixelshroud_test_main STATIC test_main.cpp)\n"
        "target_link_libraries(pixelshroud_test_main PUBLIC GTest::gtest core)\n"
        "pixelshroud_support(lower_fixture DEPS lower)\n"),
    "tests/support/lower_fixture.hpp": '#include "lower/l.hpp"\n#include "support/temp_dir.hpp"\n',
    "tests/support/temp_dir.hpp": '#include "core/a.hpp"\n',
    "tests/upper/CMakeLists.txt": "pixelshroud_test(upper SOURCES u_test.cpp DEPS upper support_lower_fixture)\n",
    "tests/upper/u_test.cpp": ('#include "upper/u.hpp"\n#include "core/a.hpp"\n'
                               '#include "support/lower_fixture.hpp"\n#include "upper/own_helper.hpp"\n'),
    "tests/upper/own_helper.hpp": '#include "support/temp_dir.hpp"\n',
    "tests/lower/CMakeLists.txt": "pixelshroud_test(lower SOURCES l_test.cpp DEPS lower)\n",
    "tests/lower/l_test.cpp": '#include "lower/l.hpp"\n',
}


def problems(changes):
    with tempfile.TemporaryDirectory() as root:
        for name, text in {**GOOD, **changes}.items():
            path = Path(root, name)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        return check_includes.check(Path(root))


class CheckIncludes(unittest.TestCase):
    def test_a_tree_that_keeps_the_rules_passes(self):
        self.assertEqual(problems({}), [])

    def test_a_folder_with_two_test_programs_holds_each_source_to_its_own(self):
        two = {
            "tests/upper/CMakeLists.txt": (
                "pixelshroud_test(upper SOURCES u_test.cpp DEPS upper support_lower_fixture)\n"
                "pixelshroud_test(upper_low SOURCES\n  low_test.cpp DEPS lower)\n"),
            "tests/upper/low_test.cpp": '#include "lower/l.hpp"\n#include "upper/own_helper.hpp"\n',
        }
        self.assertEqual(problems(two), [])
        self.assertEqual(problems({**two, "tests/upper/low_test.cpp": '#include "support/lower_fixture.hpp"\n'}),
                         ['tests/upper/low_test.cpp:1: "support/lower_fixture.hpp": test_upper_low does not declare '
                          'support_lower_fixture'])
        self.assertEqual(problems({**two, "tests/upper/own_helper.hpp": '#include "extra/x.hpp"\n',
                                   "CMakeLists.txt": "set(PIXELSHROUD_MODULES\n  core\n  lower\n  upper\n  extra\n)\n",
                                   "src/extra/CMakeLists.txt": "pixelshroud_module(extra)\n"}),
                         ['tests/upper/own_helper.hpp:1: "extra/x.hpp": test_upper/test_upper_low does not declare extra'])

    def test_each_broken_include_is_reported_at_its_line(self):
        cases = [
            ("undeclared module", {"src/upper/CMakeLists.txt": "pixelshroud_module(upper SOURCES u.cpp DEPS core)\n"},
             'src/upper/u.cpp:2: "lower/l.hpp": upper does not declare lower'),
            ("upward include", {"src/lower/CMakeLists.txt": "pixelshroud_module(lower SOURCES l.cpp DEPS core upper)\n",
                                "src/lower/l.hpp": '#include "upper/u.hpp"\n'},
             'src/lower/l.hpp:1: "upper/u.hpp": lower includes upper, which builds on it'),
            ("test program without the module", {"tests/lower/l_test.cpp": '#include "lower/l.hpp"\n#include "upper/u.hpp"\n'},
             'tests/lower/l_test.cpp:2: "upper/u.hpp": test_lower does not declare upper'),
            ("another folder's test helper", {"tests/lower/l_test.cpp": '#include "upper/own_helper.hpp"\n'},
             'tests/lower/l_test.cpp:1: "upper/own_helper.hpp": a helper of tests/upper; shared test helpers live '
             'in tests/support/'),
            ("support library not linked", {"tests/lower/l_test.cpp": '#include "support/lower_fixture.hpp"\n'},
             'tests/lower/l_test.cpp:1: "support/lower_fixture.hpp": test_lower does not declare '
             'support_lower_fixture'),
            ("support helper beyond its links", {"tests/support/lower_fixture.hpp": '#include "upper/u.hpp"\n'},
             'tests/support/lower_fixture.hpp:1: "upper/u.hpp": support_lower_fixture does not declare upper'),
            ("program includes a test helper", {"src/upper/u.hpp": '#include "support/temp_dir.hpp"\n'},
             'src/upper/u.hpp:1: "support/temp_dir.hpp": the program includes a test helper'),
            ("unlisted module", {"src/extra/x.hpp": "#pragma once\n", "src/upper/u.hpp": '#include "extra/x.hpp"\n'},
             'src/upper/u.hpp:1: "extra/x.hpp": not a listed module'),
            ("a wait that can sleep forever", {"tests/lower/l_test.cpp": '#include "lower/l.hpp"\n#include <latch>\n'},
             'tests/lower/l_test.cpp:2: <latch>: its waits can sleep forever in the Windows build; use a mutex and '
             'a condition variable'),
        ]
        for name, changes, expected in cases:
            with self.subTest(name):
                found = problems(changes)
                self.assertIn(expected, found)
                self.assertEqual(len(found), 1 + (name == "unlisted module"), found)


if __name__ == "__main__":
    unittest.main()
