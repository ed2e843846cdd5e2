#!/usr/bin/env bash
# kelvane-mix as scripts use it: batches with a failing source among good ones, names and
# folders, existing outputs, sources that must not be touched, JSON lines, exit codes, Ctrl-C
# and a kill. ffprobe/ffmpeg judge the outputs.
source "$(dirname "$0")/lib.sh"

a=$(fixture_source a.avi 12)
b=$(fixture_source b.avi 10)
c=$(fixture_source c.avi 15)
png=$(logo)
mkdir -p in
cp "$a" in/a.avi && cp "$b" in/b.avi && cp "$c" in/c.avi
printf 'RIFF\x10\x00\x00\x00AVI LIST' >in/bad.avi  # a cut-off header
km=("$KELVANE_MIX" --progress none)

# ---- usage errors: exit 2, one line, nothing written ---------------------------------------
while IFS='|' read -r args; do
  # shellcheck disable=SC2086
  expect_rc 2 "$KELVANE_MIX" $args
  [ "$(wc -l <"$WORK/err")" = 1 ] || fail "usage error '$args' says more than one line: $(cat "$WORK/err")"
  grep -q '^kelvane-mix: ' "$WORK/err" || fail "usage error '$args' does not name the program"
done <<'CASES'
-p in/logo.png
--bogus in/a.avi
-q 101 in/a.avi
-q x in/a.avi
-k 0 in/a.avi
--opacity -1 in/a.avi
--position middle in/a.avi
--margin 1,2,3 in/a.avi
--picture-width 0 in/a.avi
--progress loud in/a.avi
-j -1 in/a.avi
-c NOPE in/a.avi
--overwrite --skip-existing in/a.avi
-o in/a.avi in/b.avi in/c.avi
-p
--position top-right in/a.avi
--margin 4 in/a.avi
--opacity 50 in/a.avi
--picture-width 20% in/a.avi
-c libnothing in/a.avi
-o - in/a.avi
CASES
[ -z "$(ls -A . | grep -v '^in$')" ] || fail "a usage error wrote something: $(ls -A)"

expect_rc 0 "$KELVANE_MIX" --help
for code in 0 1 2 129 130 143; do grep -qE "^  $code " "$WORK/out" || fail "--help does not explain exit code $code"; done
expect_rc 0 "$KELVANE_MIX" --version
grep -qE '^kelvane-mix [0-9]+\.[0-9]+' "$WORK/out" || fail "--version: $(cat "$WORK/out")"
expect_rc 0 "$KELVANE_MIX" --list-codecs
grep -qE '^---- .* rawvideo +avi +Full Frames \(Uncompressed\)$' "$WORK/out" || fail "--list-codecs has no uncompressed row"
grep -qE '^MJPG +yes +- +- +- +mjpeg +avi,mkv,mp4,mov +Motion JPEG$' "$WORK/out" || fail "--list-codecs: MJPG row: $(cat "$WORK/out")"
grep -qE '^H264 +yes +yes +yes +- +libx264 +avi,mkv,mp4,mov +H.264' "$WORK/out" || fail "--list-codecs: H264 row: $(cat "$WORK/out")"
grep -qE '^VP90 +yes +yes +yes +- +libvpx-vp9 +.*webm.* +VP9' "$WORK/out" || fail "--list-codecs: VP9 row: $(cat "$WORK/out")"

# ---- a batch with a broken and a missing source among good ones -----------------------------
expect_rc 1 "${km[@]}" -p "$png" -c MJPG -j 2 -o out in/a.avi in/bad.avi in/b.avi in/missing.avi in/c.avi
check_output out/a.avi 12
check_output out/b.avi 10
check_output out/c.avi 15
[ ! -e out/bad.avi ] && [ ! -e out/missing.avi ] || fail "a failed source left an output"
no_leftovers out
[ "$(grep -c 'in/bad.avi' "$WORK/err")" = 1 ] || fail "in/bad.avi is not named once: $(cat "$WORK/err")"
[ "$(grep -c 'in/missing.avi' "$WORK/err")" = 1 ] || fail "in/missing.avi is not named once: $(cat "$WORK/err")"
[ "$(wc -l <"$WORK/err")" = 2 ] || fail "more than the two failures on stderr: $(cat "$WORK/err")"
grep -q 'in/missing.avi: .*no such file' "$WORK/err" || fail "the missing source's reason: $(cat "$WORK/err")"

# ---- a source whose audio cannot be read to its end is a failure, not a renamed output -----
# The index says the first audio chunk reaches far past the end of the file.
perl -0777 -pe 'my $i = rindex($_, "idx1"); for (my $e = $i + 8; $e + 16 <= length; $e += 16) {
  if (substr($_, $e, 4) eq "01wb") { substr($_, $e + 12, 4) = pack("V", 0x7FFFFFF0); last } }' \
  in/a.avi >in/cut_audio.avi
cmp -s in/a.avi in/cut_audio.avi && fail "the audio index entry was not changed"
# The source still mixes what it holds: the video, and a warning that names the cut audio.
expect_rc 0 "${km[@]}" -o cut.avi in/cut_audio.avi
check_output cut.avi 12
no_leftovers .
[ "$(wc -l <"$WORK/err")" = 1 ] || fail "not one warning line: $(cat "$WORK/err")"
grep -q '^kelvane-mix: warning: in/cut_audio.avi: the audio is cut short after 0 chunks: ' "$WORK/err" ||
  fail "the cut audio is not named: $(cat "$WORK/err")"
rm in/cut_audio.avi

# ---- jobs change nothing in the bytes of an encoder that does not slice by threads ----------
expect_rc 0 "${km[@]}" -p "$png" -c MJPG -j 1 -o one in/a.avi in/b.avi in/c.avi
for f in a b c; do cmp -s one/$f.avi out/$f.avi || fail "$f.avi differs between --jobs 1 and --jobs 2"; done

# ---- existing outputs: refused, skipped, replaced -------------------------------------------
sum_before=$(cat out/*.avi | md5sum)
expect_rc 1 "${km[@]}" -p "$png" -c MJPG -o out in/a.avi in/b.avi
grep -q 'out/a.avi exists' "$WORK/err" || fail "an existing output is not refused: $(cat "$WORK/err")"
expect_rc 0 "${km[@]}" -p "$png" -o out --skip-existing in/a.avi in/b.avi
[ "$(cat out/*.avi | md5sum)" = "$sum_before" ] || fail "refused or skipped outputs changed"
inode=$(stat -c %i out/a.avi)
expect_rc 0 "${km[@]}" -o out --overwrite in/a.avi
[ "$(stat -c %i out/a.avi)" != "$inode" ] || fail "--overwrite did not replace out/a.avi"
check_output out/a.avi 12
no_leftovers out

# --overwrite keeps the permissions of the file it replaces, not the new file's defaults.
for mode in 600 640 664; do
  chmod "$mode" out/a.avi
  expect_rc 0 "${km[@]}" -o out --overwrite in/a.avi
  [ "$(stat -c %a out/a.avi)" = "$mode" ] || fail "--overwrite of a $mode file gave $(stat -c %a out/a.avi)"
done

# Only a regular file is replaced (or written through a link to one): whatever else has the
# output's name is refused, and stays as it was. Standard output here is a pipe, as it is where
# /dev/stdout is a link to a pipe.
mkdir -p odd
mkfifo odd/fifo.avi
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' odd/socket.avi
ln -s /dev/null odd/device-link.avi
ln -s fifo.avi odd/fifo-link.avi
ln -s missing.avi odd/dangling.avi
ln -s /proc/self/fd/1 odd/stdout.avi
rows="fifo.avi|-p|a FIFO, not a regular file
socket.avi|-S|a socket, not a regular file
device-link.avi|-L|a link to a character device, not to a regular file
fifo-link.avi|-L|a link to a FIFO, not to a regular file
dangling.avi|-L|a link to a missing file
stdout.avi|-L|a link to a FIFO, not to a regular file"
# A device of our own (root, where the file system allows one): never the system's.
if [ "$(id -u)" = 0 ] && mknod odd/null.avi c 1 3 2>/dev/null; then rows+=$'\nnull.avi|-c|a character device, not a regular file'; fi
while IFS='|' read -r out kind reason; do
  for flag in --overwrite ""; do
    rc=0
    # shellcheck disable=SC2086
    timeout 120 "${km[@]}" $flag -o "odd/$out" in/a.avi 2>"$WORK/err" | cat >/dev/null || rc=$?
    [ "$rc" = 1 ] || fail "-o odd/$out $flag: exit status $rc, not 1: $(cat "$WORK/err")"
    [ "$(cat "$WORK/err")" = "kelvane-mix: in/a.avi: the output odd/$out is $reason" ] ||
      fail "-o odd/$out $flag: $(cat "$WORK/err")"
    [ "$kind" odd/"$out" ] || fail "-o odd/$out $flag: it is no longer what it was: $(ls -l odd/"$out")"
  done
done <<<"$rows"
[ -c /dev/null ] || fail "/dev/null is no longer a device"
# Through a link to a regular file, that file is replaced (its permission bits kept); the link stays.
cp in/b.avi odd/real.avi
chmod 640 odd/real.avi
ln -s real.avi odd/link.avi
expect_rc 0 "${km[@]}" --overwrite -o odd/link.avi in/a.avi
[ -L odd/link.avi ] && [ "$(readlink odd/link.avi)" = real.avi ] || fail "--overwrite replaced the link: $(ls -l odd)"
check_output odd/real.avi 12
[ "$(stat -c %a odd/real.avi)" = 640 ] || fail "the file behind the link has mode $(stat -c %a odd/real.avi), not 640"
no_leftovers odd

# ---- names: beside the source, a file, a folder for one source --------------------------------
expect_rc 0 "${km[@]}" in/a.avi
check_output in/a-mixed.avi 12
# "-" is not standard output when it is named as a file.
expect_rc 0 "${km[@]}" -o ./- in/b.avi
check_output ./- 10
expect_rc 0 "${km[@]}" -o single.avi in/b.avi
check_output single.avi 10
expect_rc 0 "${km[@]}" -o new/folder/ in/c.avi
check_output new/folder/c.avi 15
expect_rc 0 "${km[@]}" -o other/new/folder/named.avi in/c.avi
check_output other/new/folder/named.avi 15
# The longest name a folder takes (255 bytes): its temporary name is shortened, not refused.
longest=$(printf 'x%.0s' {1..251}).avi
expect_rc 0 "${km[@]}" -o "$longest" in/b.avi
check_output "$longest" 10
no_leftovers .

# ---- compressors by ffmpeg's names --------------------------------------------------------------
while read -r name codec; do
  expect_rc 0 "${km[@]}" -c "$name" -o "by-name-$name.avi" in/a.avi
  got=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 "by-name-$name.avi")
  [ "$got" = "$codec" ] || fail "-c $name wrote $got, not $codec"
done <<'NAMES'
mpeg4 mpeg4
x264 h264
LIBX264 h264
utvideo utvideo
ffv1 ffv1
huffyuv huffyuv
rawvideo rawvideo
NAMES

# ---- a source or the picture is never the output, under any name ----------------------------
cp "$png" in/logo.png
ln -s a.avi in/link.avi
ln in/a.avi in/hard.avi
sources_before=$(md5sum in/a.avi in/logo.png; stat -c '%Y %i %h' in/a.avi)
for target in in/a.avi in/link.avi in/hard.avi ./in/../in/a.avi; do
  for flag in "" --overwrite; do
    # shellcheck disable=SC2086
    expect_rc 1 "${km[@]}" $flag -o "$target" in/a.avi
    grep -q 'would replace the source' "$WORK/err" || fail "-o $target $flag is not refused: $(cat "$WORK/err")"
  done
done
expect_rc 1 "${km[@]}" --overwrite -p in/logo.png -o in/logo.png in/b.avi
grep -q 'would replace the picture' "$WORK/err" || fail "the picture as output is not refused: $(cat "$WORK/err")"
# One source's output is another source: the batch refuses that source only.
mkdir -p both
cp in/b.avi both/b.avi
expect_rc 1 "${km[@]}" --overwrite -o both in/b.avi both/b.avi
grep -q 'would replace the source' "$WORK/err" || fail "an output that is another source: $(cat "$WORK/err")"
cmp -s both/b.avi in/b.avi || fail "a source was overwritten"
[ "$(md5sum in/a.avi in/logo.png; stat -c '%Y %i %h' in/a.avi)" = "$sources_before" ] || fail "a source changed"
no_leftovers in

# ---- JSON lines -------------------------------------------------------------------------------
expect_rc 1 "$KELVANE_MIX" --progress json -p "$png" -o json -j 2 in/a.avi in/bad.avi
jq -e . "$WORK/out" >/dev/null || fail "--progress json writes lines that are not JSON: $(cat "$WORK/out")"
jq -se '[.[] | select(.event == "end" and .file == "in/a.avi" and .outcome == "done" and .frame == 12 and .total == 12)] | length == 1' \
  "$WORK/out" >/dev/null || fail "no done line for in/a.avi: $(cat "$WORK/out")"
jq -se '[.[] | select(.event == "end" and .file == "in/bad.avi" and .outcome == "failed" and (.reason | length > 0))] | length == 1' \
  "$WORK/out" >/dev/null || fail "no failed line with a reason for in/bad.avi: $(cat "$WORK/out")"
jq -se '[.[] | select(.event == "progress")] | all(.frame <= .total and .fps >= 0 and has("eta"))' "$WORK/out" >/dev/null ||
  fail "progress lines lack their fields: $(cat "$WORK/out")"
jq -se '.[-1] | .event == "summary" and .done == 1 and .failed == 1' "$WORK/out" >/dev/null ||
  fail "the last line is not the summary: $(tail -1 "$WORK/out")"

# ---- Ctrl-C and kill ---------------------------------------------------------------------------
long=$(fixture_source long.avi 1500 640x480)
# wait_progress LOG: until the mix has made a frame.
wait_progress() {
  local end=$((SECONDS + 120))
  until grep -q '"event":"progress"' "$1" 2>/dev/null; do
    [ "$SECONDS" -lt "$end" ] || fail "no progress within 120 s"
    sleep 0.1
  done
}
mkdir -p stop
# Ctrl-C, SIGTERM and SIGHUP (the terminal gone) alike: the mix stopped at its next frame, its
# temporary file removed, the summary said, 128 + the signal's number.
# Each run has logs of its own: a log that an earlier run wrote may still be read before this run's
# shell empties it, and the signal would come before the program could catch it.
while read -r signal code; do
  log=stop-$signal.log
  "$KELVANE_MIX" --progress json -c FFV1 -o stop/long.avi "$long" >"$log" 2>stop-$signal.err &
  pid=$!
  wait_progress "$log"
  kill -"$signal" "$pid"
  rc=0
  wait "$pid" || rc=$?
  [ "$rc" = "$code" ] || fail "SIG$signal: exit $rc, not $code ($(cat stop-$signal.err))"
  [ ! -e stop/long.avi ] || fail "SIG$signal left an output"
  no_leftovers stop
  jq -se '[.[] | select(.event == "end")][0] | .outcome == "stopped" and (.reason | test("^stopped at frame [0-9]+ of 1500$"))' \
    "$log" >/dev/null || fail "SIG$signal: not reported as stopped: $(grep '"end"' "$log")"
  jq -se '.[-1] | .event == "summary" and .stopped == 1' "$log" >/dev/null || fail "SIG$signal: no summary"
done <<'SIGNALS'
INT 130
TERM 143
HUP 129
SIGNALS

"$KELVANE_MIX" --progress json -c FFV1 -o stop/long.avi "$long" >kill.log 2>kill.err &
pid=$!
wait_progress kill.log
kill -KILL "$pid"
wait "$pid" || true
[ ! -e stop/long.avi ] || fail "a killed run left an output"
left=$(find stop -name ".long.avi.*.$pid.*.kelvane-part")
[ -n "$left" ] || fail "a killed run's temporary file is not named after its output and process: $(ls -A stop)"
# A live run's temporary file is kept (a stand-in with the number of a living kelvane-mix).
"$KELVANE_MIX" --progress json -c FFV1 -o stop/other.avi "$long" >live.log 2>&1 &
live=$!
wait_progress live.log
touch "stop/.long.avi.$(hostname | tr './' '__').$live.0.kelvane-part"
expect_rc 0 "${km[@]}" -o stop/long.avi in/a.avi
kill -INT "$live" 2>/dev/null || true
wait "$live" || true
[ ! -e "$left" ] || fail "a later run did not remove the killed run's temporary file"
[ -e "stop/.long.avi.$(hostname | tr './' '__').$live.0.kelvane-part" ] || fail "a live run's temporary file was removed"
check_output stop/long.avi 12

# The same for an output whose temporary name had to be shortened: the later run finds it too.
"$KELVANE_MIX" --progress json -c FFV1 -o "stop/$longest" "$long" >kill-longest.log 2>kill-longest.err &
pid=$!
wait_progress kill-longest.log
kill -KILL "$pid"
wait "$pid" || true
left=$(find stop -name ".xxxxxxxxxx*~*.$pid.*.kelvane-part")
[ -n "$left" ] || fail "a killed run's shortened temporary file is not named after its output and process: $(ls -A stop)"
[ "$(basename "$left" | tr -d '\n' | wc -c)" -le 255 ] || fail "the temporary name is too long: $left"
expect_rc 0 "${km[@]}" -o "stop/$longest" in/a.avi
[ ! -e "$left" ] || fail "a later run did not remove the killed run's shortened temporary file"
check_output "stop/$longest" 12
echo "PASS"
