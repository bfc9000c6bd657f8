#!/usr/bin/env bash
# Runs a Windows test program under Wine and keeps everything printed during the run, by the
# program and by every Wine process it starts (they share its output), in LOG: the end-to-end
# fixture (tests/support/program_run.h) looks there for unhandled exceptions, each test in its
# own part. MONITORS is the number of monitors the display gives Wine. The log is printed once
# the program has ended; a process it left behind (a debugger still writing its report) holds
# the file, not this script's output.
#
#   wine_run.sh LOG MONITORS WINE PROGRAM [ARGUMENTS...]
#
# With SIGVANE_WINE_HEAPCHECK=1 (scripts/test sets it) Wine checks the heaps of the program and
# of every process it starts (its heap channel's warnings and errors: freed blocks are filled and
# held back, block tails marked, each pointer checked when it is freed or resized), and a heap
# error Wine reports fails the run, also when every case passed.
set -uo pipefail
log=$1 monitors=$2
shift 2
mkdir -p "$(dirname "$log")"
: >"$log"
export SIGVANE_WINE_RUN_LOG=$log SIGVANE_EXPECTED_MONITORS=$monitors
heapcheck=${SIGVANE_WINE_HEAPCHECK:-0}
if [ "$heapcheck" = 1 ]; then
  export WINEDEBUG="${WINEDEBUG:+$WINEDEBUG,}err+heap,warn+heap"
fi
"$@" </dev/null >>"$log" 2>&1
status=$?
cat "$log"
if [ "$heapcheck" = 1 ]; then
  # The lines of Wine's heap checker, e.g.
  #   0124:err:heap:validate_used_block heap 00007FFFFE320000, block 00007FFFFE32F1C8: invalid block tail
  #   0144:warn:heap:unsafe_block_from_ptr heap 00007FFFFE8A0000, block 00007FFFFE8A49A8: delayed freed block
  errors=$(grep -a -E '^[0-9a-f]+:(err|warn):heap:' "$log" | head -n 20)
  if [ -n "$errors" ]; then
    echo "wine_run.sh: Wine reported heap errors in the run of $(basename "${2:-$1}"):"
    echo "$errors"
    [ "$status" -ne 0 ] || status=1
  fi
fi
exit $status
