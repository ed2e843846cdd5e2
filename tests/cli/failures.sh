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
# Permission: a file its reader may not open (the check runs as a user without root's rights).
cp in/good.avi in/locked.avi
chmod 000 in/locked.avi

as_user=()
if [ "$(id -u)" = 0 ]; then
  # Root reads every file: the permission case runs as nobody, in folders nobody may enter.
  chmod 755 "$TOP" "$TOP/run" in
  chmod 777 "$TOP/run"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi

# case|source|kelvane-mix options|the reason, a regular expression after "kelvane-mix: SOURCE: "
while IFS='|' read -r name src options reason; do
  [ -n "$name" ] || continue
  run=()
  [ "$name" = permission ] && run=("${as_user[@]}")
  rc=0
  # shellcheck disable=SC2086
  "${run[@]}" "$KELVANE_MIX" --progress none $options -o "out-$name.avi" "$src" >"$WORK/out" 2>"$WORK/err" || rc=$?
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
CASES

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
  (trap '' XFSZ; ulimit -f 192; exec "$KELVANE_MIX" --progress none -o full.avi in/good.avi) \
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
