#!/usr/bin/env bash
# Runs a Windows test program under Wine and keeps everything printed during the run, by the
# program and by every Wine process it starts (they share its output), in LOG as well: the
# end-to-end fixture (tests/support/program_run.h) looks there for unhandled exceptions, each
# test in its own part. MONITORS is the number of monitors the display gives Wine.
#
#   wine_run.sh LOG MONITORS WINE PROGRAM [ARGUMENTS...]
set -uo pipefail
log=$1 monitors=$2
shift 2
mkdir -p "$(dirname "$log")"
: >"$log"
export SIGVANE_WINE_RUN_LOG=$log SIGVANE_EXPECTED_MONITORS=$monitors
"$@" 2>&1 | tee -a "$log"
exit "${PIPESTATUS[0]}"
