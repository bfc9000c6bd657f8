#!/usr/bin/env bash
# Runs a Windows test program under Wine, as ctest and two_screens.sh start them:
#
#   wine_run.sh WINE PROGRAM [ARGUMENTS...]
#
# With SIGVANE_WINE_HEAPCHECK=1 (scripts/test sets it) Wine checks the heaps of the program and
# of every process it starts (its heap channel's warnings: freed blocks are filled and held back,
# block tails marked, each pointer checked when it is freed or resized), and a heap error Wine
# reports fails the run, also when every case passed. Wine's output is then collected in a file
# (not a pipe, which Wine's helper processes would hold open) and shown after the run.
# Without it the program runs exactly as before, under Wine alone.
set -u
wine=$1
shift
if [ "${SIGVANE_WINE_HEAPCHECK:-0}" != 1 ]; then
  exec "$wine" "$@"
fi

export WINEDEBUG="${WINEDEBUG:+$WINEDEBUG,}err+heap,warn+heap"
log=$(mktemp "${TMPDIR:-/tmp}/sigvane-wine-run-XXXXXX")
child=""
finish() {
  cat "$log" >&2
  rm -f "$log"
}
# ctest ends a run that exceeds its time with SIGTERM: pass it on, show what was written.
trap '[ -n "$child" ] && kill -TERM "$child" 2>/dev/null; wait "$child" 2>/dev/null; finish; exit 143' TERM INT

"$wine" "$@" 2>"$log" &
child=$!
wait "$child"
status=$?
child=""
# The lines of Wine's heap checker, e.g.
#   0124:err:heap:validate_used_block heap 00007FFFFE320000, block 00007FFFFE32F1C8: invalid block tail
#   0144:warn:heap:unsafe_block_from_ptr heap 00007FFFFE8A0000, block 00007FFFFE8A49A8: delayed freed block
errors=$(grep -a -E '^[0-9a-f]+:(err|warn):heap:' "$log" | head -n 20)
finish
if [ -n "$errors" ]; then
  echo "wine_run.sh: Wine reported heap errors in $(basename "$1"):" >&2
  echo "$errors" >&2
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
