#!/usr/bin/env bash
# Runs a Windows test program under Wine and keeps everything printed during the run, by the
# program and by every Wine process it starts (they share its output), in LOG: the end-to-end
# fixture (tests/support/program_run.h) looks there for unhandled exceptions, each test in its
# own part. MONITORS is the number of monitors the display gives Wine. The log is printed once
# the program has ended; a process it left behind (a debugger still writing its report) holds
# the file, not this script's output.
#
#   wine_run.sh LOG MONITORS WINE PROGRAM [ARGUMENTS...]
set -uo pipefail
log=$1 monitors=$2
shift 2
mkdir -p "$(dirname "$log")"
: >"$log"
export SIGVANE_WINE_RUN_LOG=$log SIGVANE_EXPECTED_MONITORS=$monitors
"$@" </dev/null >>"$log" 2>&1
status=$?
cat "$log"
exit $status
