#!/usr/bin/env bash
# Sigvane with no pad attached, for SIGVANE_IDLE_SECONDS (60) under Wine: the processor time
# of its process, and of the wineserver of its prefix in the same span (the server works for
# every Wine call, so its share belongs to the program), as a percentage of one core.
# Prints: idle: C % of one core
# Fails when the program is gone before the end of the span (a crash is not idling).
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

# The prefix's own server: wineserver works in a folder named server-DEV-INODE after the
# device and inode of the prefix folder (under /tmp/.wine-UID or a private /tmp/wine-*).
# Other prefixes' servers on the machine are not ours to count.
prefix_server() {
  local name pid
  name=$(printf 'server-%s-%x' "$(stat -L -c %D "$WINEPREFIX")" "$(stat -L -c %i "$WINEPREFIX")")
  for pid in $(pgrep -f wineserver || true); do
    [ "$(basename "$(readlink "/proc/$pid/cwd" 2>/dev/null)")" = "$name" ] \
      && { echo "$pid"; return 0; }
  done
  return 1
}
server=$(prefix_server) || { echo "idle: failed (no wineserver for $WINEPREFIX)"; exit 1; }

work=$(mktemp -d)
cp -r "$dist"/. "$work"/
cd "$work"
"$WINE64" ./Sigvane.exe </dev/null >/dev/null 2>&1 &
program=$!
sleep 5  # start-up is not idling

alive() { [ -r "/proc/$1/stat" ] && [ "$(awk '{print $3}' "/proc/$1/stat")" != Z ]; }
ticks() {  # utime + stime of a process, in clock ticks
  awk '{print $14 + $15}' "/proc/$1/stat"
}
gone() {
  echo "idle: failed (Sigvane ended $1; see $SIGVANE_WINE_LOG)"
  rm -rf "$work"
  exit 1
}
alive "$program" || gone "during start-up"
alive "$server" || { echo "idle: failed (the wineserver ended)"; exit 1; }
p0=$(ticks "$program"); s0=$(ticks "$server")
t0=$(date +%s.%N)
sleep "$seconds"
alive "$program" || gone "during the measurement"
alive "$server" || { echo "idle: failed (the wineserver ended)"; exit 1; }
p1=$(ticks "$program"); s1=$(ticks "$server")
t1=$(date +%s.%N)
kill "$program" 2>/dev/null || true
wait "$program" 2>/dev/null || true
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
