#!/usr/bin/env bash
# What kelvane-mix tells, from the real binary: JSON lines that strict parsers take whatever the
# names hold, an end for every source, the audio phase; one line per failure on standard error,
# names quoted, never a temporary file's name, never a library's own line; bars that fit an
# 80-column terminal.
source "$(dirname "$0")/lib.sh"

mkdir -p in
cp "$(fixture_source a.avi 12)" in/a.avi
long=$(fixture_source long.avi 1500 640x480)
# 40 frames and 40 s of sound in one-sample chunks: its audio takes seconds to copy.
chunky=$(fixture audio-chunks.avi -f lavfi -i testsrc2=size=32x24:rate=1 -f lavfi -i "sine=sample_rate=8000,asetnsamples=n=1" \
  -frames:v 40 -t 40 -c:v rawvideo -pix_fmt bgr24 -c:a pcm_u8 -ac 1)
printf 'RIFF\x10\x00\x00\x00AVI LIST' >in/bad.avi  # a cut-off header

# strict_json FILE: every line well-formed UTF-8 (lone surrogates refused too) and one JSON
# object, as Python's strict parser takes it: no raw control character in a string, no NaN.
# (jq is no judge: it takes raw control bytes.)
strict_json() {
  python3 - "$1" <<'PY' || fail "$1 is not one strict JSON object per line: $(cat -v "$1")"
import json, sys
def refuse(constant):
    raise ValueError("not JSON: " + constant)
for n, raw in enumerate(open(sys.argv[1], "rb"), 1):
    try:
        value = json.loads(raw.decode("utf-8"), parse_constant=refuse)
    except ValueError as e:
        sys.exit(f"line {n}: {e}")
    if not isinstance(value, dict):
        sys.exit(f"line {n}: not an object")
PY
}

# A locale whose decimal point is a comma, made in a folder of this test's own where the system
# has none: the numbers of the JSON lines must not follow it.
german=(env LC_ALL=de_DE.UTF-8)
if [ "$(LC_ALL=de_DE.UTF-8 locale decimal_point 2>/dev/null)" != "," ]; then
  mkdir -p "$TOP/locale"
  localedef -i de_DE -f UTF-8 "$TOP/locale/de_DE.UTF-8" 2>"$WORK/localedef.err" ||
    fail "cannot make the de_DE.UTF-8 locale: $(cat "$WORK/localedef.err")"
  german+=(LOCPATH="$TOP/locale")
fi
[ "$("${german[@]}" locale decimal_point)" = "," ] || fail "de_DE.UTF-8 has no decimal comma here"

# wait_for LOG PATTERN PID: until LOG has a line matching PATTERN, while PID runs.
wait_for() {
  local end=$((SECONDS + 120))
  until grep -q "$2" "$1" 2>/dev/null; do
    kill -0 "$3" 2>/dev/null || return 1
    [ "$SECONDS" -lt "$end" ] || fail "no '$2' in $1 within 120 s"
    sleep 0.05
  done
}

# ---- JSON, in a language that writes a decimal comma: a name that is not UTF-8, a missing, a
# skipped and never-started sources ----------------------------------------------------------
odd=$(printf 'in/caf\xe9 \xff.avi')  # Latin-1, and a byte no encoding has
cp in/a.avi "$odd"
cp in/a.avi in/skip.avi
ln -s "$long" in/long.avi
cp in/a.avi in/later1.avi
cp in/a.avi in/later2.avi
mkdir -p conf
touch conf/skip.avi
"${german[@]}" "$KELVANE_MIX" --progress json --skip-existing -j 1 -c FFV1 -o conf \
  in/missing.avi in/skip.avi "$odd" in/long.avi in/later1.avi in/later2.avi >conf.log 2>conf.err &
pid=$!
wait_for conf.log '"event":"progress","file":"in/long.avi"' "$pid" || fail "the batch ended early: $(cat conf.err)"
kill -INT "$pid"
rc=0
wait "$pid" || rc=$?
[ "$rc" = 130 ] || fail "Ctrl-C: exit $rc, not 130: $(cat conf.err)"
strict_json conf.log
for f in in/missing.avi in/skip.avi in/long.avi in/later1.avi in/later2.avi; do
  [ "$(jq -c --arg f "$f" 'select(.event == "end" and .file == $f)' conf.log | wc -l)" = 1 ] ||
    fail "$f has not exactly one end: $(cat conf.log)"
done
jq -se 'map(select(.event == "end" and .outcome != "done")) | length == 5 and all(.reason | type == "string" and length > 0)' \
  conf.log >/dev/null || fail "an end that is not done lacks a reason: $(cat conf.log)"
jq -se 'map(select(.event == "end")) | all(has("warnings"))' conf.log >/dev/null || fail "an end without warnings"
jq -se 'map(select(.event == "end" and (.file == "in/later1.avi" or .file == "in/later2.avi")))
        | length == 2 and all(.outcome == "stopped" and .reason == "not started")' conf.log >/dev/null ||
  fail "never-started sources: $(cat conf.log)"
jq -se 'map(select(.event == "end" and .file == "in/skip.avi"))[0] | .outcome == "skipped" and (.reason | test("conf/skip.avi"))' \
  conf.log >/dev/null || fail "the skipped source: $(cat conf.log)"
jq -se 'map(select(.event == "end" and .file == "in/missing.avi"))[0] | .outcome == "failed"' conf.log >/dev/null ||
  fail "the missing source: $(cat conf.log)"
# The odd name: shown with U+FFFD, and its exact bytes in file_bytes (output_bytes likewise).
[ "$(jq -r 'select(.event == "end" and has("file_bytes")) | .file_bytes' conf.log | wc -l)" = 1 ] ||
  fail "no end with file_bytes: $(cat conf.log)"
jq -r 'select(.event == "end" and has("file_bytes")) | .file_bytes' conf.log | base64 -d >got.name
printf '%s' "$odd" | cmp -s - got.name || fail "file_bytes is not the name: $(od -c got.name)"
jq -r 'select(.event == "end" and has("file_bytes")) | .output_bytes' conf.log | base64 -d >got.name
printf 'conf/%s' "${odd#in/}" | cmp -s - got.name || fail "output_bytes is not the output: $(od -c got.name)"
shown=$(jq -r 'select(.event == "end" and has("file_bytes")) | .file' conf.log)
[ "$shown" = "in/caf� �.avi" ] || fail "the shown name does not replace the stray bytes: $shown"
check_output "conf/${odd#in/}" 12
jq -se '.[-1] | .event == "summary" and .files == 6 and .done == 1 and .failed == 1 and .skipped == 1 and .stopped == 3' \
  conf.log >/dev/null || fail "the summary: $(tail -1 conf.log)"
no_leftovers conf

# ---- JSON: every control character in a name ---------------------------------------------------
# Each is escaped (nothing a terminal acts on is left raw, DEL included), and a strict parser
# gives every name back.
names=()
for code in $(seq 1 31) 127; do
  hex=$(printf %02x "$code")
  printf -v char "\\x$hex"
  names+=("in/control-$hex-$char-.avi")
done
printf '%s\0' "${names[@]}" >control.names
expect_rc 1 "$KELVANE_MIX" --progress json "${names[@]}"
cp "$WORK/out" control.log
strict_json control.log
python3 - control.log control.names <<'PY' || fail "the control characters: $(cat -v control.log)"
import json, sys
raw = open(sys.argv[1], "rb").read()
names = open(sys.argv[2], "rb").read().decode().split("\0")[:-1]
left = [b for b in raw if (b < 0x20 and b != 0x0A) or b == 0x7F]
if left: sys.exit(f"raw control bytes in the lines: {sorted(set(left))}")
ends = [e["file"] for e in map(json.loads, raw.decode().split("\n")[:-1]) if e["event"] == "end"]
if ends != names: sys.exit(f"the names that came back differ: {ends!r}")
PY

# ---- a stop while the audio is copied says so --------------------------------------------------
# The signal must come while the audio is copied; should this busy machine finish the copy first,
# the run is done and tried again.
stopped_in_audio=no
for try in 1 2 3; do
  rm -f audio.avi
  # A log of each try's own: the last try's lines would be read before this one's shell empties it.
  log=audio-$try.log
  "$KELVANE_MIX" --progress json -o audio.avi "$chunky" >"$log" 2>audio.err &
  pid=$!
  wait_for "$log" '"phase":"audio"' "$pid" || fail "no audio progress: $(cat "$log")"
  kill -INT "$pid"
  rc=0
  wait "$pid" || rc=$?
  strict_json "$log"
  if jq -se 'map(select(.event == "end"))[0].outcome == "done"' "$log" >/dev/null; then continue; fi
  [ "$rc" = 130 ] || fail "stopped in the audio: exit $rc: $(cat audio.err)"
  jq -se 'map(select(.event == "end"))[0] | .outcome == "stopped" and .reason == "stopped while copying the audio"
          and .frame == .total' "$log" >/dev/null || fail "the stop in the audio: $(grep '"end"' "$log")"
  [ ! -e audio.avi ] || fail "a stop in the audio left an output"
  no_leftovers .
  stopped_in_audio=yes
  break
done
[ "$stopped_in_audio" = yes ] || fail "three runs copied all the audio before the signal came"
# Progress events come all along the audio, each with its chunk.
jq -se '[.[] | select(.event == "progress" and .phase == "audio")] | length >= 1 and all(.audio_chunk >= 1)' "$log" \
  >/dev/null || fail "no audio progress events: $(cat "$log")"

# ---- bars on an 80-column terminal ------------------------------------------------------------
name=in/the_long_name_of_a_video_from_the_summer_of_two_thousand_and_twenty_two.avi
cp "$(fixture_source mid.avi 150 320x240)" "$name"
script -qec "stty cols 80 rows 24; exec '$KELVANE_MIX' -c FFV1 -j 2 -o pty in/a.avi '$name'" /dev/null >pty.raw ||
  fail "the run under a terminal failed: $(tail -5 pty.raw)"
# What the terminal was sent, one line per redraw: carriage returns as ends, escapes removed.
tr '\r' '\n' <pty.raw | sed 's/\x1b\[[0-9;]*[A-Za-z]//g' | grep -v '^$' >pty.lines
bars=$(grep -cE ' fps +[-0-9:]+ left$|starting' pty.lines || true)
[ "$bars" -gt 2 ] || fail "no bars were drawn: $(head -20 pty.lines)"
awk '/ fps +[-0-9:]+ left$|starting/ && length($0) > 79 { print; bad = 1 } END { exit bad }' pty.lines ||
  fail "a bar line is wider than 79 columns"
! grep -E '(^| )0/0( |$)' pty.lines || fail "a line shows 0/0"
grep -qE '^\.\.\..{5,}\.avi +\[[#-]+\] +[0-9]+% +[0-9]+/150 +[0-9.]+ fps +[-0-9:]+ left$' pty.lines ||
  fail "the long name's bar lacks a shortened name or whole numbers: $(grep fps pty.lines | head -5)"
grep -qE '^total +\[[#-]+\] +[0-9]+% +[0-9]+/~?[0-9]+ frames +[0-9]/2 files +[0-9.]+ fps +[-0-9:]+ left$' pty.lines ||
  fail "the total line lacks its numbers: $(grep '^total' pty.lines | head -5)"
grep -qE '^total .* 162/162 frames  2/2 files' pty.lines || fail "the total does not end at all frames: $(grep '^total' pty.lines | tail -3)"

# ---- one line per failure: a damaged picture, names with a newline, no temporary names --------
logo=$(logo)
head -c 100 "$logo" >cut.png
cp "$logo" crc.png
printf '\xff' | dd of=crc.png bs=1 seek=20 conv=notrunc 2>/dev/null  # the width: IHDR's CRC fails
for png in cut.png crc.png; do
  expect_rc 1 "$KELVANE_MIX" --progress none -p "$png" -o x.avi in/a.avi
  [ "$(wc -l <"$WORK/err")" = 1 ] || fail "-p $png: more than one line: $(cat "$WORK/err")"
  grep -q "^kelvane-mix: $png: " "$WORK/err" || fail "-p $png: $(cat "$WORK/err")"
done

# A picture that loads with a warning of libpng's (an ancillary chunk's CRC is wrong): the mix
# is done, and libpng's line (which Qt passes on as a warning) does not reach the user.
{ head -c 33 "$logo"; printf '\x00\x00\x00\x0atEXtComment\x00hi\x00\x00\x00\x00'; tail -c +34 "$logo"; } >warn.png
expect_rc 0 "$KELVANE_MIX" --progress none -p warn.png -o warned.avi in/a.avi
[ ! -s "$WORK/err" ] || fail "a picture that loads said something: $(cat "$WORK/err")"
check_output warned.avi 12
# Nor do Qt's own lines at other times, even those a logging rule turns on (its plugins'
# unloading at the end, say).
QT_LOGGING_RULES='*.debug=true' expect_rc 0 "$KELVANE_MIX" --progress none -p "$logo" -o logged.avi in/a.avi
[ ! -s "$WORK/err" ] || fail "Qt's lines got through: $(head -3 "$WORK/err")"

nl=$'in/new\nline.avi'
cp in/bad.avi "$nl"
cp in/a.avi $'in/tab\tname.avi'
expect_rc 1 "$KELVANE_MIX" --progress none -o lines "$nl" $'in/tab\tname.avi'
[ "$(wc -l <"$WORK/err")" = 1 ] || fail "the failure of a name with a newline is not one line: $(cat -A "$WORK/err")"
[[ "$(cat "$WORK/err")" == "kelvane-mix: \$'in/new\\nline.avi': "?* ]] || fail "the name is not quoted: $(cat -A "$WORK/err")"
# Plain lines (no terminal): the done file's line and the summary, one line each.
expect_rc 1 "$KELVANE_MIX" -o lines2 "$nl" $'in/tab\tname.avi'
grep -qF "done     \$'in/tab\\tname.avi' -> \$'lines2/tab\\tname.avi' (12 frames, " "$WORK/err" ||
  fail "the done line of a name with a tab: $(cat -A "$WORK/err")"
[ "$(wc -l <"$WORK/err")" = 5 ] || fail "failure, done line, summary of two: not 5 lines: $(cat -A "$WORK/err")"
eval "printf '%s' $(sed -n "s/^kelvane-mix: \(\\$'[^']*'\): .*/\1/p" "$WORK/err")" | cmp -s - <(printf '%s' "$nl") ||
  fail "the quoted name does not give the name back to the shell"

# A write that fails (a file size limit: the system's signal for it, in its default action
# here, does not end the program) says why and at which frame, and never names the temporary file it was.
mkdir -p limited
rc=0
(ulimit -f 300; exec env --default-signal=XFSZ "$KELVANE_MIX" --progress none -c FFV1 -o limited/out.avi "$long") \
  >"$WORK/out" 2>"$WORK/err" || rc=$?
[ "$rc" = 1 ] || fail "a write past the size limit: exit $rc: $(cat "$WORK/err")"
[ "$(wc -l <"$WORK/err")" = 1 ] || fail "more than one line: $(cat "$WORK/err")"
grep -q "^kelvane-mix: $long: file too large while writing frame [0-9]*\$" "$WORK/err" ||
  fail "the reason: $(cat "$WORK/err")"
! grep -q 'kelvane-part' "$WORK/err" || fail "a temporary file is named: $(cat "$WORK/err")"
[ ! -e limited/out.avi ] || fail "a failed write left an output"
no_leftovers limited

echo PASS
