#!/usr/bin/env bash
# Round trip of the evidence record for one pad family: the demo build of Sigvane under Wine,
# configured with an examiner key made for the run, receives the family's stand-in pad
# (scripts/demo-pads/PAD: the demo's handwriting) and inserts the signature into the stand-in
# Word, which saves its document as a .docx. The Linux verifier then checks sign.png and the
# document with the private key, and the strokes drawn from the decrypted record must cover
# the picture's ink (intersection over union of the two ink masks at least 0.9, at the
# picture's size; for the UG05, whose picture is the pad's own rendering, the strokes on its
# ink and its ink near the strokes), and the record must hold as many samples as the pad sent
# to the canvas.
#
#   evidence_roundtrip_test.sh BUILD_DIR VERIFIER PAD REPORT.xml
# Needs the Wine prefix and display of sigvane_wine_up for one-monitor pads; a pad with a
# screen of its own gets a two-monitor display and prefix of its own for the run.
set -uo pipefail
build=$1 verifier=$2 pad=$3 report=$4
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/wine-env"

cases=() failures=()
record() {  # record NAME MESSAGE (empty message: passed)
  cases+=("$1")
  failures+=("$2")
  [ -z "$2" ] || echo "FAILED $1: $2"
}
write_report() {
  local bad=0 f i
  for f in "${failures[@]}"; do [ -n "$f" ] && bad=$((bad + 1)); done
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo "<testsuites tests=\"${#cases[@]}\" failures=\"$bad\">"
    echo "<testsuite name=\"EvidenceRoundTrip_$pad\" tests=\"${#cases[@]}\" failures=\"$bad\">"
    for i in "${!cases[@]}"; do
      if [ -z "${failures[$i]}" ]; then
        echo "<testcase name=\"${cases[$i]}\" classname=\"EvidenceRoundTrip_$pad\"/>"
      else
        local m=${failures[$i]//&/&amp;}
        m=${m//\"/&quot;}
        m=${m//</&lt;}
        echo "<testcase name=\"${cases[$i]}\" classname=\"EvidenceRoundTrip_$pad\"><failure message=\"$m\"/></testcase>"
      fi
    done
    echo "</testsuite></testsuites>"
  } >"$report"
  return "$bad"
}
# A failure that ends the run: recorded, reported, and the process ends non-zero.
fail() {
  record "RoundTrip" "$*"
  write_report
  exit 1
}

[ -x "$verifier" ] || fail "no Linux verifier at $verifier (build the native preset first)"
[ -f "$root/scripts/demo-pads/$pad" ] || fail "no pad family $pad"

work=$(mktemp -d)
demo="$work/sigvane"
bin="$build/bin"  # the stand-ins beside the build (the pad family files use it)
out="$work/out"
hid_list="$out/hid-devices.scenario"
calls="$out/office-calls.log"
sigvane="" office=""
mkdir -p "$demo" "$out"
cleanup() {
  [ -n "$sigvane" ] && kill "$sigvane" 2>/dev/null && wait "$sigvane" 2>/dev/null
  [ -n "$office" ] && kill "$office" 2>/dev/null && wait "$office" 2>/dev/null
  [ "${pad_screens:-1}" = 2 ] && sigvane_wine_down
  [ -n "${SIGVANE_KEEP_WORK:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT

sigvane_env=()
pad_confirmed=""
# shellcheck source=../../scripts/demo-pads/cs06
source "$root/scripts/demo-pads/$pad"
if [ "${pad_screens:-1}" = 2 ]; then
  # As in scripts/demo: a wide first monitor, so that the Word window (office_at) stands on
  # it, and a second one of the same size: Wine without XRandR gives every monitor the size
  # of the whole desktop, so only a second head as large as the first is seen alike by Wine
  # (the program's pad screen) and by the pad family's files (the stand-in's screen).
  SIGVANE_SCREENS=2 SIGVANE_SCREEN=1920x1080x24 SIGVANE_SCREEN2=1920x1080x24 sigvane_wine_up "$build"
  trap cleanup EXIT
fi
[ -n "${WINEPREFIX:-}" ] && [ -n "${DISPLAY:-}" ] || fail "no Wine prefix and display (sigvane_wine_up)"

wait_until() {  # wait_until SECONDS COMMAND...
  local limit=$(( $1 * 10 )) i
  shift
  for i in $(seq 1 "$limit"); do "$@" && return 0; sleep 0.1; done
  return 1
}
# What the pad family files use from scripts/demo.
say() { echo "$*"; }
windows() { xwininfo -display "$DISPLAY" -root -tree 2>/dev/null | grep -E '^\s+0x' || true; }
viewable() {
  local id
  id=$(windows | grep "\"$1\"" | awk '{print $1}' | head -1)
  [ -n "$id" ] && xwininfo -display "$DISPLAY" -id "$id" 2>/dev/null | grep -q 'IsViewable'
}

# Every family's stand-in writes the demo's handwriting: 501 pen reports, 495 with the pen
# down and 6 lifts, each of which reaches the canvas.
pad_sent=501

# Sigvane's folder: the demo build, the pen of the demo (width 11, blue), the examiner's key.
cp -r "$build/demo/." "$demo/"
rm -f "$demo/pic/sign.png"
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$out/private.pem" 2>/dev/null
openssl pkey -in "$out/private.pem" -pubout -out "$demo/cfg/examiner.pem"
python3 - "$demo/cfg/vq_sign.ini" "$build/dist/cfg/vq_sign.ini" <<'PY'
import sys
text = open(sys.argv[2], "rb").read().decode("utf-16")
text += "\r\n[sign]\r\npen_size=2\r\npen_clr=9\r\ntime_stamp=0\r\n"
text += "\r\n[evidence]\r\npublic_key=examiner.pem\r\n"
open(sys.argv[1], "wb").write(b"\xff\xfe" + text.encode("utf-16-le"))
PY

pad_prepare
(cd "$demo" && exec env SIGVANE_LIBSIGN_SCENARIO="Z:$hid_list" "${sigvane_env[@]}" "$WINE64" ./Sigvane.exe \
  </dev/null >>"$SIGVANE_WINE_LOG" 2>&1) &
sigvane=$!
"$WINE64" "$build/bin/OfficeStandIn.exe" app=word "at=${office_at:-0,300}" "log=Z:$calls" \
  "save=Z:$out/document.docx" </dev/null >>"$SIGVANE_WINE_LOG" 2>&1 &
office=$!
wait_until 90 viewable "Document1 - Word" || fail "the stand-in Word did not open"
wait_until 30 bash -c "xwininfo -display $DISPLAY -root -tree | grep -q '\"Sigvane\"'" \
  || fail "Sigvane did not start"
pad_plug
wait_until 30 viewable "Sigvane" || fail "the signing window did not appear"
if declare -F pad_after_appearing >/dev/null; then pad_after_appearing; fi
# A pad that holds its confirm back for the demo's screenshot confirms at once here.
if declare -F pad_confirm >/dev/null; then pad_confirm; fi
wait_until 90 grep -q 'state InlineShape 1 "' "$calls" || fail "Word received no picture"
wait_until 30 grep -q 'state saved ' "$calls" || fail "the stand-in Word did not save its document"
kill -0 "$sigvane" 2>/dev/null || fail "Sigvane ended during the signature"
cp "$demo/pic/sign.png" "$out/sign.png"

# The examiner's check of the picture.
summary=$("$verifier" --key "$out/private.pem" --inkml "$out/record.inkml" --render "$out/render.png" \
  "$out/sign.png" 2>&1)
verdict=$?
echo "$summary"
record "PictureVerifies" "$([ $verdict -eq 0 ] || echo "exit code $verdict: $(head -1 <<<"$summary")")"

# The strokes drawn from the record over the picture's ink.
if [ $verdict -eq 0 ]; then
  mask() { convert "$1" -alpha extract -threshold 25% -depth 8 "$2"; }
  pixels() { convert "$@" -format '%[fx:round(mean*w*h)]' info:; }
  mask "$out/sign.png" "$out/a.png"
  mask "$out/render.png" "$out/b.png"
  picture=$(pixels "$out/a.png")
  strokes=$(pixels "$out/b.png")
  inter=$(pixels "$out/a.png" "$out/b.png" -compose darken -composite)
  union=$(pixels "$out/a.png" "$out/b.png" -compose lighten -composite)
  iou=$(python3 -c "print('%.3f' % ($inter / $union if $union else 0))")
  echo "ink of the picture $picture, of the record's strokes $strokes, both $inter, either $union: IoU $iou"
  if [ "$pad" = ug05 ]; then
    # The UG05's picture is the pad's own rendering, drawn by its SDK with a pen of its own
    # (wider, without pressure), not the canvas's: the strokes must lie on its ink, and its
    # ink within 3 pixels of the strokes.
    convert "$out/b.png" -morphology Dilate Disk:3 "$out/b3.png"
    near=$(pixels "$out/a.png" "$out/b3.png" -compose darken -composite)
    read -r on within < <(python3 -c "print('%.3f %.3f' % ($inter / max($strokes, 1), $near / max($picture, 1)))")
    echo "the pad's picture: strokes on its ink $on, its ink within 3 pixels of the strokes $within"
    record "StrokesCoverTheInk" "$(python3 -c "print('' if $on >= 0.9 and $within >= 0.9 else 'strokes on the ink $on, ink near the strokes $within: below 0.9')")"
  else
    record "StrokesCoverTheInk" "$(python3 -c "print('' if $iou >= 0.9 else 'IoU $iou below 0.9')")"
  fi

  # Samples: what the pad sent to the canvas (the family's stand-in script), all recorded.
  recorded=$(grep -o 'sv:samples recorded="[0-9]*" dropped="[0-9]*"' "$out/record.inkml")
  echo "record: $recorded; the pad sent ${pad_sent:-?} samples to the canvas"
  want="sv:samples recorded=\"${pad_sent:-?}\" dropped=\"0\""
  record "EverySampleRecorded" "$([ "$recorded" = "$want" ] || echo "$recorded, expected $want")"
fi

# The Word document holding the picture.
docx=$("$verifier" --key "$out/private.pem" "$out/document.docx" 2>&1)
docx_verdict=$?
echo "$docx"
record "WordDocumentVerifies" "$([ $docx_verdict -eq 0 ] && [[ "$docx" == *"(word/media/image1.png): verified"* ]] || head -1 <<<"$docx")"

write_report
