#!/usr/bin/env bash
# The program's diagnostics as the scripts collect them under Wine: the demo build of
# Sigvane with a RemoteGo pad attached (the scripted Sign.dll) runs with the scripts' debug
# channels, its standard error passes through sigvane_debug_lines, and the lines it writes
# must arrive as plain text: the RemoteGo adapter's wide connect line (OutputDebugStringW)
# and Sign.dll's narrow line (OutputDebugStringA), each once, and nothing of Wine's own.
# Sigvane must still run when the lines are there, and Wine must report no unhandled
# exception of the run (the marks the end-to-end fixture looks for, program_run.cpp).
#
#   debug_output_test.sh BIN_DIR DIST_DIR REPORT.xml
# Needs the Wine prefix and display of sigvane_wine_up (WINEPREFIX, DISPLAY).
set -uo pipefail
bin=$1 dist=$2 report=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/wine-env"

work=$(mktemp -d)
sigvane=""
cleanup() {
  [ -n "$sigvane" ] && kill "$sigvane" 2>/dev/null && wait "$sigvane" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/cfg" "$work/pic" "$work/res"
cp "$bin/SigvaneDemo.exe" "$work/Sigvane.exe"
cp "$bin/signsim/Sign.dll" "$work/Sign.dll"
cp "$dist/res/"*.png "$work/res/"
printf '\xff\xfe' >"$work/cfg/vq_sign.ini"
echo 'hid vid=0x256C pid=0x006D product="RemoteGo A5H" description="USB Input Device" serial="RG-TEST"' \
  >"$work/hid.scenario"

wide='[PenPowerA5H] Connected: PenPower RemoteGo LCD Writing Pad (VID=256C PID=006D, X=42000 Y=29600 Pressure=8191).'
narrow='getStringDescription--200'
lines="$work/debug-output.log"
raw="$work/wine.log"
: >"$lines"
(cd "$work" && exec env SIGVANE_LIBSIGN_SCENARIO="Z:$work/hid.scenario" \
  SIGN_SIM_SCRIPT="model RemoteGo A5H; params 42000 29600 8191; attach" \
  WINEDEBUG="$SIGVANE_DEBUG_CHANNELS" "$WINE64" ./Sigvane.exe </dev/null >/dev/null 2>"$raw") &
sigvane=$!

# Both lines are written while the adapter connects, within the first polls; 30 s at most.
deadline=$((SECONDS + 30))
while [ "$SECONDS" -lt "$deadline" ]; do
  sigvane_debug_lines <"$raw" >"$lines"
  grep -qxF "$wide" "$lines" && grep -qxF "$narrow" "$lines" && break
  sleep 0.2
done
running=no
kill -0 "$sigvane" 2>/dev/null && running=yes
kill "$sigvane" 2>/dev/null
wait "$sigvane" 2>/dev/null
sigvane=""
sigvane_debug_lines <"$raw" >"$lines"

cases=() failures=()
check() {  # check NAME MESSAGE COMMAND...
  local name=$1 message=$2
  shift 2
  cases+=("$name")
  if "$@"; then failures+=(""); else failures+=("$message"); echo "FAILED $name: $message"; fi
}
count() { grep -cxF "$1" "$lines"; }
check WideLineArrivesOnce "the connect line arrived $(count "$wide") times, not once" \
  test "$(count "$wide")" -eq 1
check NarrowLineArrivesOnce "the library's line arrived $(count "$narrow") times, not once" \
  test "$(count "$narrow")" -eq 1
wine_records=$(grep -cE '^[0-9a-f]{4}:(fixme|err|warn|trace):' "$lines")
check NothingOfWine "$wine_records of Wine's own records passed the filter" test "$wine_records" -eq 0
check SigvaneRanOn "Sigvane had ended before the test ended it" test "$running" = yes
unhandled=$(grep -cE '^(wine: Unhandled |Unhandled exception: |wine: Call from |wine: Unimplemented function|wine: Assertion failed)' "$raw")
check NoUnhandledException "Wine reported $unhandled unhandled exceptions" test "$unhandled" -eq 0

{
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  bad=0
  for f in "${failures[@]}"; do [ -n "$f" ] && bad=$((bad + 1)); done
  echo "<testsuites tests=\"${#cases[@]}\" failures=\"$bad\">"
  echo "<testsuite name=\"DebugOutput\" tests=\"${#cases[@]}\" failures=\"$bad\">"
  for i in "${!cases[@]}"; do
    if [ -z "${failures[$i]}" ]; then
      echo "<testcase name=\"${cases[$i]}\" classname=\"DebugOutput\"/>"
    else
      echo "<testcase name=\"${cases[$i]}\" classname=\"DebugOutput\"><failure message=\"${failures[$i]//\"/&quot;}\"/></testcase>"
    fi
  done
  echo "</testsuite></testsuites>"
} >"$report"

if [ "$bad" -ne 0 ]; then
  echo "collected lines:"; cat "$lines"
  echo "Wine's output (last 20 lines):"; tail -20 "$raw"
  exit 1
fi
echo "${#cases[@]} checks passed"
