#!/usr/bin/env bash
# Sigvane with no pad attached, for SIGVANE_IDLE_SECONDS (60) under Wine: the processor time
# of its process, and of the wineserver in the same span (the server works for every Wine
# call, so its share belongs to the program), as a percentage of one core.
# Prints: idle: C % of one core
set -euo pipefail
# Run from the build tree (build/bench/bench/idle/bench_idle) or from the sources.
here=$(cd "$(dirname "$(readlink -f "$0")")" && pwd)
for root in "$here/../../../.." "$here/../.."; do
  [ -f "$root/scripts/wine-env" ] && break
done
root=$(cd "$root" && pwd)
seconds=${SIGVANE_IDLE_SECONDS:-60}
dist="$root/build/win64/dist"
[ -x "$dist/Sigvane.exe" ] || { echo "idle: n/a (build win64 first)"; exit 0; }

source "$root/scripts/wine-env"
sigvane_wine_up "$root/build/win64"
work=$(mktemp -d)
cp -r "$dist"/. "$work"/
cd "$work"
"$WINE64" ./Sigvane.exe </dev/null >/dev/null 2>&1 &
program=$!
sleep 5  # start-up is not idling

ticks() {  # utime + stime of a process, in clock ticks
  awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0
}
server=$(pgrep -f wineserver | head -1 || true)
p0=$(ticks "$program"); s0=$( [ -n "$server" ] && ticks "$server" || echo 0 )
t0=$(date +%s.%N)
sleep "$seconds"
p1=$(ticks "$program"); s1=$( [ -n "$server" ] && ticks "$server" || echo 0 )
t1=$(date +%s.%N)
kill "$program" 2>/dev/null || true
hz=$(getconf CLK_TCK)
python3 - "$p0" "$p1" "$s0" "$s1" "$t0" "$t1" "$hz" <<'PY'
import sys
p0, p1, s0, s1 = (int(float(v)) for v in sys.argv[1:5])
t0, t1, hz = float(sys.argv[5]), float(sys.argv[6]), int(sys.argv[7])
cpu = ((p1 - p0) + (s1 - s0)) / hz
print(f"idle: {100.0 * cpu / (t1 - t0):.2f} % of one core")
print(f"  (program {100.0 * (p1 - p0) / hz / (t1 - t0):.2f} %, wineserver {100.0 * (s1 - s0) / hz / (t1 - t0):.2f} %, over {t1 - t0:.0f} s)")
PY
rm -rf "$work"
