"""Runs one unittest case class as a test program of the suite: the usual text output, exit
status 1 on a failure, and, when a path is given as the first argument, a JUnit report like the
C++ test programs' for the closing count."""
import sys
import unittest
import xml.etree.ElementTree as ET


def main(case_class, name):
    tests = unittest.defaultTestLoader.loadTestsFromTestCase(case_class)
    ids = [t.id() for t in tests]
    result = unittest.TextTestRunner(verbosity=1).run(tests)
    failed = {t.id() for t, _ in result.failures + result.errors}
    if len(sys.argv) > 1:
        suite = ET.Element("testsuites")
        s = ET.SubElement(suite, "testsuite", name=name)
        for test_id in ids:
            c = ET.SubElement(s, "testcase", name=test_id.rsplit(".", 1)[-1], result="completed")
            if any(f == test_id or f.startswith(test_id + " ") for f in failed):
                ET.SubElement(c, "failure", message="failed")
        ET.ElementTree(suite).write(sys.argv[1])
    sys.exit(0 if result.wasSuccessful() else 1)
