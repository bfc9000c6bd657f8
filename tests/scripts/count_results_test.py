#!/usr/bin/env python3
"""scripts/count-results over made-up build folders: the closing count must never say
"0 failed" when a program failed after its cases passed or left no report."""
import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
COUNT = os.path.join(ROOT, "scripts", "count-results")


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
    ET.ElementTree(suite).write(os.path.join(folder, "test-results", name + ".xml"))


def ctest_record(folder, statuses):
    suite = ET.Element("testsuite")
    for name, status in statuses.items():
        c = ET.SubElement(suite, "testcase", name=name, status=status)
        if status == "fail":
            ET.SubElement(c, "failure", message="Failed")
    ET.ElementTree(suite).write(os.path.join(folder, "ctest-results.xml"))


def count(folder):
    out = subprocess.run([sys.executable, COUNT, folder], capture_output=True, text=True)
    return out.returncode, out.stdout.strip().splitlines()[-1], out.stdout


class CountResults(unittest.TestCase):
    def test_table(self):
        cases = [
            # (gtest reports, ctest statuses, expected closing line, exit code)
            ({"a": [("x", "pass"), ("y", "pass")]}, {"a": "run"}, "2 passed, 0 failed", 0),
            ({"a": [("x", "pass"), ("y", "fail")]}, {"a": "fail"}, "1 passed, 1 failed", 1),
            # All cases passed, but the program failed afterwards (a race found at exit).
            ({"a": [("x", "pass")], "b": [("z", "pass")]}, {"a": "fail", "b": "run"},
             "2 passed, 1 failed", 1),
            ({"a": [("x", "pass"), ("s", "skip")]}, {"a": "run"}, "1 passed, 0 failed, 1 skipped", 0),
        ]
        for reports, statuses, line, code in cases:
            with self.subTest(line=line, statuses=statuses), tempfile.TemporaryDirectory() as d:
                for name, cs in reports.items():
                    gtest_report(d, name, cs)
                ctest_record(d, statuses)
                rc, last, out = count(d)
                self.assertEqual(last, line, out)
                self.assertEqual(rc, code, out)

    def test_unreadable_report_counts_as_failed(self):
        with tempfile.TemporaryDirectory() as d:
            os.makedirs(os.path.join(d, "test-results"))
            with open(os.path.join(d, "test-results", "a.xml"), "w") as f:
                f.write("<testsuites><testsuite")
            ctest_record(d, {"a": "fail"})
            rc, last, out = count(d)
            self.assertEqual(last, "0 passed, 1 failed", out)
            self.assertEqual(rc, 1)


if __name__ == "__main__":
    # A JUnit report like the test programs', for the closing count.
    tests = unittest.defaultTestLoader.loadTestsFromTestCase(CountResults)
    ids = [t.id() for t in tests]
    result = unittest.TextTestRunner(verbosity=1).run(tests)
    failed = {t.id() for t, _ in result.failures + result.errors}
    if len(sys.argv) > 1:
        suite = ET.Element("testsuites")
        s = ET.SubElement(suite, "testsuite", name="count_results_test")
        for test_id in ids:
            c = ET.SubElement(s, "testcase", name=test_id.rsplit(".", 1)[-1], result="completed")
            if any(f == test_id or f.startswith(test_id + " ") for f in failed):
                ET.SubElement(c, "failure", message="failed")
        ET.ElementTree(suite).write(sys.argv[1])
    sys.exit(0 if result.wasSuccessful() else 1)
