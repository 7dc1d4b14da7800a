#!/usr/bin/env python3
"""Tests of scripts/check_layers.py on the small source trees under fixtures/."""
import io
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "scripts"))
import check_layers  # noqa: E402


def run_check(fixture):
    out = io.StringIO()
    faults = check_layers.check(os.path.join(HERE, "fixtures", fixture), out)
    return faults, out.getvalue().splitlines()


class CheckLayersTest(unittest.TestCase):
    def test_direct_and_transitive_deps_subfolders_and_outside_headers_pass(self):
        self.assertEqual(run_check("ok"), (0, []))

    def test_include_of_a_library_that_is_not_a_dependency_names_file_line_and_libraries(self):
        faults, lines = run_check("undeclared")
        self.assertEqual(faults, 1)
        self.assertEqual(lines, ['src/base/Base.cpp:4: includes "top/Top.h": iq_base does not depend on iq_top'])

    def test_an_upward_list_is_refused_and_its_includes_still_fail(self):
        faults, lines = run_check("upward")
        self.assertEqual(faults, 2)
        self.assertEqual(lines, ["iq_base lists UPWARD iq_top: UPWARD is retired; move the code to the layer that "
                                 "owns it or give the lower library a hook",
                                 'src/base/Base.cpp:4: includes "top/Top.h": iq_base does not depend on iq_top'])

    def test_an_upward_list_is_refused_even_when_no_include_needs_it(self):
        faults, lines = run_check("upward_stale")
        self.assertEqual(faults, 1)
        self.assertEqual(lines, ["iq_base lists UPWARD iq_top: UPWARD is retired; move the code to the layer that "
                                 "owns it or give the lower library a hook"])

    def test_deps_that_close_a_cycle_are_named(self):
        faults, lines = run_check("cycle")
        self.assertEqual(faults, 1)
        self.assertEqual(lines, ["cycle in the libraries' DEPS: iq_a -> iq_b -> iq_a"])

    def test_libraries_and_deps_are_read_from_the_calls_not_the_comments(self):
        folders, deps = check_layers.read_libraries(os.path.join(HERE, "fixtures", "ok", "src"))
        self.assertEqual(folders, {"base": "iq_base", "low": "iq_low", "top": "iq_top"})
        self.assertEqual(deps, {"iq_base": [], "iq_low": ["iq_base"], "iq_top": ["iq_low"]})


if __name__ == "__main__":
    unittest.main()
