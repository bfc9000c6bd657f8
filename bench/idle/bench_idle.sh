#!/usr/bin/env bash
# Sigvane (the release build, build/win32 unless SIGVANE_BENCH_WIN_BUILD names another) with no
# pad attached, under Wine: the processor time it costs, as a percentage of one core.
#
# Counted are all processes of its Wine prefix: Sigvane.exe itself, the wineserver (which works
# for every Wine call) and Wine's helpers that work for it (explorer.exe with the notification
# area its icon lives in, services.exe, winedevice.exe with the device notifications, rpcss.exe,
# ...), and the X server of the prefix's display. The same processes are first measured for the
# same span without Sigvane; the figure is the difference, and the line names every process with
# its share. SIGVANE_IDLE_SECONDS (60) is the length of each span.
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
build=${SIGVANE_BENCH_WIN_BUILD:-$root/build/win32}
dist="$build/dist"
[ -x "$dist/Sigvane.exe" ] || { echo "idle: failed (no $dist/Sigvane.exe: build $(basename "$build") first)"; exit 1; }

source "$root/scripts/wine-env"
sigvane_wine_up "$build"

# CPU ticks of every process of this prefix, by process: "PID NAME TICKS" lines. A process
# belongs to the prefix when its environment names it (Wine passes WINEPREFIX on to every
# process it starts; the server and the X server were started with it too).
snapshot() {
  python3 - "$WINEPREFIX" <<'PY'
import os, sys
wanted = b"WINEPREFIX=" + sys.argv[1].encode()
for pid in filter(str.isdigit, os.listdir("/proc")):
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            if wanted not in f.read().split(b"\0"):
                continue
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            argv = [a for a in f.read().split(b"\0") if a]
    except OSError:
        continue
    fields = stat[stat.rindex(")") + 2:].split()
    if fields[0] == "Z":
        continue
    # A Windows program's name is its image (C:\windows\system32\explorer.exe), else the command.
    name = (argv[0] if argv else b"?").decode("utf-8", "replace").replace("\\", "/").rsplit("/", 1)[-1]
    if name in ("bash", "python3", "sleep"):
        continue  # this script's own helpers
    print(pid, name.replace(" ", "_"), int(fields[11]) + int(fields[12]))
PY
}

# The figure of one span: ticks spent by each process present at both ends.
span() {  # span SECONDS OUTFILE
  local before after
  before=$(snapshot)
  local t0 t1
  t0=$(date +%s.%N)
  sleep "$1"
  t1=$(date +%s.%N)
  after=$(snapshot)
  python3 - "$t0" "$t1" "$(getconf CLK_TCK)" >"$2" <<PY
import sys
t0, t1, hz = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
def parse(text):
    return {l.split()[0]: (l.split()[1], int(l.split()[2])) for l in text.splitlines() if l.strip()}
b, a = parse("""$before"""), parse("""$after""")
shares = {}
for pid, (name, ticks) in a.items():
    start = b.get(pid, (name, 0))[1]  # a process that started during the span counts from 0
    shares[name] = shares.get(name, 0.0) + 100.0 * (ticks - start) / hz / (t1 - t0)
for name, share in sorted(shares.items()):
    print(name, f"{share:.3f}")
PY
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
span "$seconds" "$work/without.txt"

mkdir -p "$work/program"
cp -r "$dist"/. "$work/program"/
cd "$work/program"
"$WINE64" ./Sigvane.exe </dev/null >/dev/null 2>&1 &
program=$!
sleep 5  # start-up is not idling
alive() { [ -r "/proc/$1/stat" ] && [ "$(awk '{print $3}' "/proc/$1/stat")" != Z ]; }
alive "$program" || { echo "idle: failed (Sigvane ended during start-up; see $SIGVANE_WINE_LOG)"; exit 1; }
span "$seconds" "$work/with.txt"
alive "$program" || { echo "idle: failed (Sigvane ended during the measurement; see $SIGVANE_WINE_LOG)"; exit 1; }
kill "$program" 2>/dev/null || true
wait "$program" 2>/dev/null || true

python3 - "$work/without.txt" "$work/with.txt" "$seconds" <<'PY'
import sys
def read(path):
    return {l.split()[0]: float(l.split()[1]) for l in open(path) if l.strip()}
without, with_ = read(sys.argv[1]), read(sys.argv[2])
names = sorted(set(without) | set(with_))
diff = {n: with_.get(n, 0.0) - without.get(n, 0.0) for n in names}
print(f"idle: {sum(diff.values()):.2f} % of one core")
print(f"  (the prefix's processes with Sigvane minus without it, {sys.argv[3]} s each: "
      + ", ".join(f"{n} {diff[n]:+.2f} %" for n in names) + ")")
PY
