#!/usr/bin/env bash
# What kelvane-mix tells for each way a source can fail: exactly one line on standard error,
# "kelvane-mix: SOURCE: reason", the reason a user can act on; exit status 1; nothing left behind
# (no output, no temporary file). And what a source that still mixes tells: a note on standard
# output, or a warning on standard error, exit status 0.
source "$(dirname "$0")/lib.sh"

good=$(fixture_source good.avi 12)
mkdir -p in
cp "$good" in/good.avi

# ---- the sources ---------------------------------------------------------------------------
: >in/empty.avi
ff -f lavfi -i "testsrc2=size=64x48:rate=25" -frames:v 1 in/picture.png && mv in/picture.png in/picture.avi
ff -f lavfi -i "sine=frequency=440:sample_rate=8000" -t 0.5 in/sound.wav && mv in/sound.wav in/sound.avi
ff -f lavfi -i "sine=frequency=440:sample_rate=8000" -t 0.5 -c:a pcm_s16le in/audio_only.avi
ff -f lavfi -i "testsrc2=size=322x242:rate=25" -vf "format=bgr24,crop=321:241:0:0" -frames:v 3 -c:v rawvideo -pix_fmt bgr24 in/odd.avi
# A FourCC no decoder knows, in the stream header and the format.
perl -0777 -pe 's/MJPG/ABCD/g' in/good.avi >in/abcd.avi
# Opus sound, which AVI cannot hold: refused before anything is written (--audio none mixes it).
ff -f lavfi -i "testsrc2=size=64x48:rate=25" -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 0.4 \
  -c:v libvpx-vp9 -c:a libopus in/opus.mkv
# Permission: a file its reader may not open (the check runs as a user without root's rights,
# in folders that user may enter).
cp in/good.avi in/locked.avi
chmod 000 in/locked.avi
chmod 755 "$TOP" "$TOP/run" in
chmod 777 "$TOP/run"
# A FIFO that nothing writes to: never opened (a read would wait for ever), and the batch goes on.
mkfifo in/fifo.mp4

# case|source|kelvane-mix options|the reason, a regular expression after "kelvane-mix: SOURCE: "
while IFS='|' read -r name src options reason; do
  [ -n "$name" ] || continue
  mix=(timeout 120 "$KELVANE_MIX")  # a run that waits for ever fails
  [ "$name" = permission ] && mix=(as_nobody)
  rc=0
  # shellcheck disable=SC2086
  "${mix[@]}" --progress none $options -o "out-$name.avi" "$src" >"$WORK/out" 2>"$WORK/err" || rc=$?
  [ "$rc" = 1 ] || fail "$name: exit status $rc, not 1: $(cat "$WORK/err")"
  [ "$(wc -l <"$WORK/err")" = 1 ] || fail "$name: not one line on standard error: $(cat "$WORK/err")"
  grep -qE "^kelvane-mix: $src: $reason\$" "$WORK/err" || fail "$name: $(cat "$WORK/err")"
  [ ! -s "$WORK/out" ] || fail "$name: standard output: $(cat "$WORK/out")"
  [ ! -e "out-$name.avi" ] || fail "$name: an output was left"
  no_leftovers .
done <<'CASES'
permission|in/locked.avi||permission denied
empty|in/empty.avi||empty file
picture|in/picture.avi||not a video file \(it looks like a PNG picture\)
sound|in/sound.avi||not a video file \(it looks like WAV audio\)
no video|in/audio_only.avi||the file has no video stream
odd size|in/odd.avi|-c H264|the H\.264 \(x264\) compressor needs an even width and height \(321 x 241\)
no decoder|in/abcd.avi||cannot decode the video: no decoder for FourCC 'ABCD'
opus into AVI|in/opus.mkv||AVI cannot hold opus audio \(MKV, MP4, MOV and WebM can\)
FIFO|in/fifo.mp4||not a regular file
CASES
[ -p in/fifo.mp4 ] || fail "the FIFO source is no longer a FIFO"

# A FIFO as the picture is not opened either; and one among good sources fails alone.
expect_rc 1 timeout 120 "$KELVANE_MIX" --progress none -p in/fifo.mp4 -o fifo-picture.avi in/good.avi
[ "$(cat "$WORK/err")" = "kelvane-mix: in/fifo.mp4: not a regular file" ] || fail "a FIFO picture: $(cat "$WORK/err")"
expect_rc 1 timeout 120 "$KELVANE_MIX" --progress none -o fifo-batch in/fifo.mp4 in/good.avi
[ "$(cat "$WORK/err")" = "kelvane-mix: in/fifo.mp4: not a regular file" ] || fail "a FIFO in a batch: $(cat "$WORK/err")"
check_output fifo-batch/good.avi 12

# ---- an output that cannot be created: the system's reason, in every container -------------
# A folder its writer may not write in (as nobody where this is root).
mkdir -m 755 in/read-only
[ "$(id -u)" = 0 ] || chmod 555 in/read-only
ff -i in/good.avi -c:v libx264 -c:a aac in/good.mp4
for out in out.mkv out.mp4 out.avi; do
  rc=0
  as_nobody --progress none -o "in/read-only/$out" in/good.mp4 >"$WORK/out" 2>"$WORK/err" || rc=$?
  [ "$rc" = 1 ] || fail "$out in a read-only folder: exit status $rc: $(cat "$WORK/err")"
  [ "$(wc -l <"$WORK/err")" = 1 ] || fail "$out in a read-only folder: not one line: $(cat "$WORK/err")"
  grep -qx "kelvane-mix: in/good.mp4: .*permission denied" "$WORK/err" || fail "$out in a read-only folder: $(cat "$WORK/err")"
done
[ -z "$(ls -A in/read-only)" ] || fail "something was left in the read-only folder: $(ls -A in/read-only)"

# ---- a full disk: the system's reason and the frame -----------------------------------------
# A small file system of its own where one can be mounted (root); else a file size limit, which
# the system reports in its own words as well.
if [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null; then
  rc=0
  unshare -m sh -c 'mkdir -p small && mount -t tmpfs -o size=192k tmpfs small &&
    exec "$0" --progress none -o small/out.avi in/good.avi' "$KELVANE_MIX" >"$WORK/out" 2>"$WORK/err" || rc=$?
  reason="no space left on device"
else
  rc=0
  (ulimit -f 192; exec env --default-signal=XFSZ "$KELVANE_MIX" --progress none -o full.avi in/good.avi) \
    >"$WORK/out" 2>"$WORK/err" || rc=$?
  reason="file too large"
fi
[ "$rc" = 1 ] || fail "a full disk: exit status $rc: $(cat "$WORK/err")"
[ "$(wc -l <"$WORK/err")" = 1 ] || fail "a full disk: not one line: $(cat "$WORK/err")"
grep -qE "^kelvane-mix: in/good.avi: $reason while writing frame [0-9]+\$" "$WORK/err" ||
  fail "a full disk: $(cat "$WORK/err")"
no_leftovers .

# ---- sources that still mix: a note, a warning ----------------------------------------------
ff -f lavfi -i "testsrc2=size=64x48:rate=25" -frames:v 5 -c:v mjpeg in/silent.avi
expect_rc 0 "$KELVANE_MIX" --progress auto -o silent.avi in/silent.avi
grep -qx "note: in/silent.avi has no audio; the output has video only" "$WORK/out" ||
  fail "no note for a source without audio: $(cat "$WORK/out")"
grep -q "note:" "$WORK/err" && fail "the note went to standard error: $(cat "$WORK/err")"
expect_rc 0 "$KELVANE_MIX" --progress none -o silent2.avi in/silent.avi
[ ! -s "$WORK/out" ] && [ ! -s "$WORK/err" ] || fail "--progress none said something: $(cat "$WORK/out" "$WORK/err")"

# A file cut off after its header was written (as a copy that stopped): it mixes what it holds.
size=$(stat -c %s in/good.avi)
head -c $((size * 6 / 10)) in/good.avi >in/cut.avi
expect_rc 0 "$KELVANE_MIX" --progress none -o cut.avi in/cut.avi
grep -qE "^kelvane-mix: warning: in/cut.avi: the source ends at frame [0-9]+ of 12 \(" "$WORK/err" ||
  fail "no warning for a cut-off source: $(cat "$WORK/err")"
[ "$(frames_of cut.avi)" -lt 12 ] || fail "the cut-off source gave 12 frames"
no_leftovers .

echo PASS
