#!/usr/bin/env python3
"""tests/support/wine_run.sh with a made-up Wine: with SIGVANE_WINE_HEAPCHECK=1 a heap error in
Wine's output fails the run even when the program exited 0, Wine's output is still shown, the
heap channel is switched on; without it the program's own status stands."""
import os
import stat
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RUN = os.path.join(ROOT, "tests", "support", "wine_run.sh")

# A stand-in for the Wine loader: prints WINEDEBUG, writes its first argument's text to
# standard error and exits with the second. wine_run.sh keeps both in its log and prints the log.
FAKE_WINE = """#!/usr/bin/env bash
echo "WINEDEBUG=$WINEDEBUG"
printf '%b' "$1" >&2
exit "$2"
"""


class WineRun(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.wine = os.path.join(self.dir.name, "wine")
        with open(self.wine, "w") as f:
            f.write(FAKE_WINE)
        os.chmod(self.wine, os.stat(self.wine).st_mode | stat.S_IEXEC)

    def tearDown(self):
        self.dir.cleanup()

    def run_wine(self, stderr_text, status, heapcheck):
        env = dict(os.environ, WINEDEBUG="-all")
        env.pop("SIGVANE_WINE_HEAPCHECK", None)
        if heapcheck:
            env["SIGVANE_WINE_HEAPCHECK"] = "1"
        log = os.path.join(self.dir.name, "logs", "run.log")
        p = subprocess.run(["bash", RUN, log, "1", self.wine, stderr_text, str(status)], env=env,
                           capture_output=True, text=True, timeout=60)
        with open(log) as f:
            kept = f.read()
        return p.returncode, p.stdout, kept

    def test_table(self):
        tail_error = "0124:err:heap:validate_used_block heap 00007FFFFE320000, block 00007FFFFE32F1C8: invalid block tail\\n"
        double_free = "0144:warn:heap:unsafe_block_from_ptr heap 00007FFFFE8A0000, block 00007FFFFE8A49A8: delayed freed block\\n"
        other = "0030:fixme:ntdll:NtQuerySystemInformation info_class SYSTEM_PERFORMANCE_INFORMATION\\n"
        cases = [
            # (Wine's standard error, program's status, heap checking, expected status)
            (other, 0, True, 0),
            (tail_error, 0, True, 1),
            (double_free, 0, True, 1),
            (other + double_free, 3, True, 3),  # the program's own failure is kept
            (double_free, 0, False, 0),  # without checking, the program's status alone
            (other, 5, False, 5),
        ]
        for text, status, heapcheck, expected in cases:
            with self.subTest(text=text, status=status, heapcheck=heapcheck):
                rc, out, err = self.run_wine(text, status, heapcheck)
                self.assertEqual(rc, expected, out + err)
                for line in filter(None, text.split("\\n")):
                    self.assertIn(line, err.splitlines())  # Wine's output is kept either way
                    self.assertIn(line, out.splitlines())  # and shown
                if heapcheck:
                    self.assertIn("WINEDEBUG=-all,err+heap,warn+heap", out)
                    if expected != status:
                        self.assertIn("Wine reported heap errors", out)
                else:
                    self.assertIn("WINEDEBUG=-all\n", out)


if __name__ == "__main__":
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
    import junit_main

    junit_main.main(WineRun, "wine_run_test")
