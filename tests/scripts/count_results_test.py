#!/usr/bin/env python3
"""scripts/count-results over made-up build folders: the closing count must never say
"0 failed" when a program failed after its cases passed, left no report, left no ctest record,
when a build registered nothing or less than it must, or (under scripts/test) skipped a check."""
import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
COUNT = os.path.join(ROOT, "scripts", "count-results")


def register(folder, names):
    """A build folder whose ctest lists these entries."""
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "CTestTestfile.cmake"), "w") as f:
        for name in names:
            f.write('add_test(%s "true")\n' % name)


def gtest_report(folder, name, cases):
    os.makedirs(os.path.join(folder, "test-results"), exist_ok=True)
    suite = ET.Element("testsuites")
    s = ET.SubElement(suite, "testsuite", name=name)
    for case, outcome in cases:
        c = ET.SubElement(s, "testcase", name=case, result="completed")
        if outcome == "fail":
            ET.SubElement(c, "failure", message="boom")
        if outcome == "skip":
            c.set("result", "skipped")
        if outcome == "skip-element":  # the delivery checks' form
            ET.SubElement(c, "skipped", message="tool missing")
    ET.ElementTree(suite).write(os.path.join(folder, "test-results", name + ".xml"))


def ctest_record(folder, statuses):
    suite = ET.Element("testsuite")
    for name, status in statuses.items():
        c = ET.SubElement(suite, "testcase", name=name, status=status)
        if status == "fail":
            ET.SubElement(c, "failure", message="Failed")
    ET.ElementTree(suite).write(os.path.join(folder, "ctest-results.xml"))


def build(folder, reports, statuses, registered=None):
    register(folder, registered if registered is not None else sorted(statuses))
    for name, cs in reports.items():
        gtest_report(folder, name, cs)
    if statuses is not None:
        ctest_record(folder, statuses)


def count(*args, expected=os.devnull):
    # Without a list of its own, none: the repository's list names the real builds' entries.
    cmd = [sys.executable, COUNT, "--expected", expected]
    out = subprocess.run(cmd + list(args), capture_output=True, text=True)
    lines = out.stdout.strip().splitlines()
    return out.returncode, lines[-1] if lines else "", out.stdout + out.stderr


class CountResults(unittest.TestCase):
    def test_table(self):
        cases = [
            # (gtest reports, ctest statuses, registered entries (None: those with a status),
            #  expected closing line, exit code)
            ({"a": [("x", "pass"), ("y", "pass")]}, {"a": "run"}, None, "2 passed, 0 failed", 0),
            ({"a": [("x", "pass"), ("y", "fail")]}, {"a": "fail"}, None, "1 passed, 1 failed", 1),
            # All cases passed, but the program failed afterwards (a race found at exit).
            ({"a": [("x", "pass")], "b": [("z", "pass")]}, {"a": "fail", "b": "run"}, None,
             "2 passed, 1 failed", 1),
            ({"a": [("x", "pass"), ("s", "skip")]}, {"a": "run"}, None, "1 passed, 0 failed, 1 skipped", 0),
            # A registered entry that left no report: it crashed before writing it or never ran.
            ({"a": [("x", "pass")]}, {"a": "run", "b": "fail"}, None, "1 passed, 1 failed", 1),
            # No ctest record at all: the exit statuses are unknown.
            ({"a": [("x", "pass")]}, None, ["a"], "1 passed, 1 failed", 1),
            # Nothing registered (the test programs were not built or not registered).
            ({}, {}, [], "0 passed, 1 failed", 1),
            # A report of an entry the build no longer has does not count.
            ({"a": [("x", "pass")], "old": [("y", "fail")]}, {"a": "run"}, None, "1 passed, 0 failed", 0),
        ]
        for reports, statuses, registered, line, code in cases:
            with self.subTest(line=line, statuses=statuses, registered=registered), \
                    tempfile.TemporaryDirectory() as d:
                build(d, reports, statuses, registered)
                rc, last, out = count(d)
                self.assertEqual(last, line, out)
                self.assertEqual(rc, code, out)

    def test_missing_build_folder_counts_as_failed(self):
        with tempfile.TemporaryDirectory() as d:
            rc, last, out = count(os.path.join(d, "never-built"))
            self.assertEqual(last, "0 passed, 1 failed", out)
            self.assertEqual(rc, 1)

    def test_unreadable_report_counts_as_failed(self):
        with tempfile.TemporaryDirectory() as d:
            register(d, ["a"])
            os.makedirs(os.path.join(d, "test-results"))
            with open(os.path.join(d, "test-results", "a.xml"), "w") as f:
                f.write("<testsuites><testsuite")
            ctest_record(d, {"a": "fail"})
            rc, last, out = count(d)
            self.assertEqual(last, "0 passed, 1 failed", out)
            self.assertEqual(rc, 1)

    def test_expected_entries_per_build(self):
        with tempfile.TemporaryDirectory() as d:
            expected = os.path.join(d, "expected.txt")
            with open(expected, "w") as f:
                f.write("# entries\n[i686]\na\nb   # a comment\n\n[native]\nn\n")
            win, native = os.path.join(d, "win32"), os.path.join(d, "other")
            build(win, {"a": [("x", "pass")]}, {"a": "run"})  # b was not registered
            build(native, {"n": [("x", "pass")], "m": [("y", "pass")]}, {"n": "run", "m": "run"})
            rc, last, out = count(win, "native=" + native, expected=expected)
            lines = out.strip().splitlines()
            self.assertIn("i686: b is not registered (a tool missing at configure time?)", lines)
            self.assertIn("i686: 1 passed, 1 failed", lines)
            self.assertIn("native: 2 passed, 0 failed", lines)
            self.assertEqual(last, "3 passed, 1 failed", out)
            self.assertEqual(rc, 1)
            # The same with b registered and run.
            build(win, {"a": [("x", "pass")], "b": [("x", "pass")]}, {"a": "run", "b": "run"})
            rc, last, out = count(win, "native=" + native, expected=expected)
            self.assertEqual(last, "4 passed, 0 failed", out)
            self.assertEqual(rc, 0)

    def test_build_that_did_not_run(self):
        with tempfile.TemporaryDirectory() as d:
            build(d, {"a": [("x", "pass")]}, {"a": "run"})
            rc, last, out = count("--not-run", "i686=no 32-bit here", "native=" + d)
            lines = out.strip().splitlines()
            self.assertEqual(lines[0], "i686: not run: no 32-bit here (counts as failed)", out)
            self.assertEqual((rc, last), (1, "1 passed, 1 failed"), out)
            rc, last, out = count("--left-out", "i686=on purpose", "native=" + d)
            self.assertIn("i686: not run: on purpose", out.splitlines())
            self.assertEqual((rc, last), (0, "1 passed, 0 failed"), out)

    def test_skipped_check_fails_when_asked(self):
        for outcome in ("skip", "skip-element"):
            with self.subTest(outcome=outcome), tempfile.TemporaryDirectory() as d:
                build(d, {"delivery_sdk": [("x", "pass"), ("lld", outcome)]}, {"delivery_sdk": "run"})
                rc, last, out = count(d)
                self.assertEqual((rc, last), (0, "1 passed, 0 failed, 1 skipped"), out)
                rc, last, out = count("--skipped-fails", d)
                self.assertEqual((rc, last), (1, "1 passed, 1 failed"), out)
                self.assertIn("'lld' was skipped (counts as failed)", out)


if __name__ == "__main__":
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
    import junit_main

    junit_main.main(CountResults, "count_results_test")
