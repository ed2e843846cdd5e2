#!/usr/bin/env bash
# Sources that are not what their names say, through the real kelvane-mix: files cut off
# anywhere, files that are no video, pictures of no size or an absurd one, streams that never
# end. Each gets one line on standard error and no output (exit status 1), or, where a cut-off
# file still holds frames, those frames and one warning that says where it ends (exit status 0,
# as for a cut-off AVI). Never a hang (a deadline), never unbounded memory (the peak is
# measured), never anything left behind in the output folder.
source "$(dirname "$0")/lib.sh"

mkdir -p in out
good=$(fixture media-bad-good.mkv -f lavfi -i "testsrc2=size=160x120:rate=25:duration=2" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=2" -c:v libx264 -preset ultrafast -c:a aac)
# An MP4 with its index first (as phones and browsers want them), and one with it last.
ff -i "$good" -c copy -movflags +faststart in/front.mp4
ff -i "$good" -c copy in/back.mp4
cp "$good" in/whole.mkv
for kind in front.mp4 whole.mkv back.mp4; do
  size=$(stat -c %s "in/$kind")
  for percent in 1 10 50; do head -c $((size * percent / 100)) "in/$kind" >"in/cut$percent-$kind"; done
done
cp "$(logo)" in/picture.mp4
ff -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=0.3" in/sound.wav && mv in/sound.wav in/sound.mkv
ff -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=0.3" -c:a aac in/audio_only.m4a
echo "not a video" >in/text.mkv
# Uncompressed frames in MOV take their size from the header alone: patched to none, to an
# absurd one, and to one too large to allocate.
ff -f lavfi -i "testsrc2=size=64x48:rate=25:duration=0.2" -c:v rawvideo -pix_fmt uyvy422 in/raw.mov
patch_size() {  # WIDTH HEIGHT OUTPUT: the sample description's width and height
  perl -0777 -pe 'BEGIN { ($w, $h) = splice(@ARGV, 0, 2) } s/(2vuy.{24})..../$1.pack("nn", $w, $h)/se or die' \
    "$1" "$2" in/raw.mov >"$3"
}
patch_size 0 48 in/width0.mov
patch_size 64 0 in/height0.mov
patch_size 65535 65535 in/absurd.mov
patch_size 16000 16000 in/huge.mov
# A concatenation script that names itself: a loop, were it followed.
printf 'ffconcat version 1.0\nfile loop.mp4\n' >in/loop.mp4
# A stream that never ends: a named pipe fed by ffmpeg for as long as it is read.
mkfifo in/live.ts

# case|source|exit status|the one line on standard error, after "kelvane-mix: SOURCE: "
while IFS='|' read -r name src want line; do
  [ -n "$name" ] || continue
  writer=
  if [ "$name" = "endless pipe" ]; then
    ffmpeg -nostdin -loglevel quiet -re -f lavfi -i "testsrc2=size=160x120:rate=25" -c:v mpeg2video -f mpegts - \
      >in/live.ts 2>/dev/null &
    writer=$!
  fi
  rc=0
  /usr/bin/time -f %M -o "$WORK/peak" timeout 120 "$KELVANE_MIX" --progress none -o out/ "$src" \
    >"$WORK/out" 2>"$WORK/err" || rc=$?
  if [ -n "$writer" ]; then kill "$writer" 2>/dev/null || true; wait "$writer" 2>/dev/null || true; fi
  [ "$rc" != 124 ] || fail "$name: no end within 120 s"
  [ "$rc" = "$want" ] || fail "$name: exit status $rc, not $want: $(cat "$WORK/err")"
  [ "$(wc -l <"$WORK/err")" = 1 ] || fail "$name: not one line on standard error: $(cat "$WORK/err")"
  grep -qE "^kelvane-mix: (warning: )?$src: $line\$" "$WORK/err" || fail "$name: $(cat "$WORK/err")"
  peak=$(tail -1 "$WORK/peak")
  [ "$peak" -lt 400000 ] || fail "$name: $((peak / 1024)) MiB at the peak"
  if [ "$want" = 0 ]; then
    # What the cut-off file holds: every frame up to where it ends, decoded without an error.
    output=out/$(basename "$src")
    frames=$(sed -E 's/.*ends at frame ([0-9]+) of.*/\1/' "$WORK/err")
    [ "$(frames_of "$output")" = "$frames" ] || fail "$name: $(frames_of "$output") frames, not $frames"
    ff -v error -i "$output" -f null - 2>"$WORK/decode" && [ ! -s "$WORK/decode" ] ||
      fail "$name: the output does not decode cleanly: $(cat "$WORK/decode")"
    rm "$output"
  fi
  left=$(ls -A out)
  [ -z "$left" ] || fail "$name: left in the output folder: $left"
  echo "ok: $name ($((peak / 1024)) MiB): $(cat "$WORK/err")"
done <<'CASES'
MP4 cut at 1 %|in/cut1-front.mp4|1|not a video file \(it looks like MP4\)
MP4 cut at 10 %|in/cut10-front.mp4|0|the source ends at frame [0-9]+ of 50 \(the file is cut off\)
MP4 cut at 50 %|in/cut50-front.mp4|0|the source ends at frame [0-9]+ of 50 \(the file is cut off\)
MP4 cut before its index|in/cut50-back.mp4|1|not a video file \(it looks like MP4\)
MKV cut at 1 %|in/cut1-whole.mkv|1|the file is cut off before its first frame
MKV cut at 10 %|in/cut10-whole.mkv|0|the source ends at frame [0-9]+ of 5[01] \(the file is cut off\)
MKV cut at 50 %|in/cut50-whole.mkv|0|the source ends at frame [0-9]+ of 5[01] \(the file is cut off\)
a picture|in/picture.mp4|1|not a video file \(it looks like a PNG picture\)
a sound|in/sound.mkv|1|not a video file \(it looks like WAV audio\)
audio only|in/audio_only.m4a|1|the MP4 file has no video stream
text|in/text.mkv|1|not a video file this program reads
no width|in/width0.mov|1|the video's picture has no size \(0 x [0-9]+\)
no height|in/height0.mov|1|the video's picture has no size \([0-9]+ x 0\)
an absurd size|in/absurd.mov|1|the video's picture (has no size|is too large) \([0-9]+ x [0-9]+\)
too large|in/huge.mov|1|the video's picture is too large \(16000 x 16000\)
a loop|in/loop.mp4|1|not a video file this program reads
endless pipe|in/live.ts|1|not a regular file
endless device|/dev/zero|1|not a regular file
CASES

# Times that jump (a clock set wrong, a hostile file), into AVI's constant rate: a jump of 600 s
# or of ten million seconds in Matroska, which marks no jumps, is a joint (the frames after it
# follow on), not minutes of a repeated frame; a gap of 3 s is filled and told with its count.
# Quick, small, and the summary counts the frames the output holds.
jumped() {  # NAME SECONDS: 24 frames and their sound, the times jumping by SECONDS after the 12th
  fixture "media-jump-$1.mkv" -f lavfi -i "testsrc2=size=64x48:rate=24:duration=1" \
    -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=1" \
    -vf "setpts='if(lt(N,12),PTS,PTS+$2/TB)'" -af "asetpts='if(lt(PTS*TB,0.5),PTS,PTS+$2/TB)'" -fps_mode vfr \
    -c:v mjpeg -q:v 5 -c:a pcm_s16le
}
# case|seconds|frames in the output|the warning on standard error ("" for none)
while IFS='|' read -r name seconds want warning; do
  [ -n "$name" ] || continue
  src=$(jumped "$name" "$seconds")
  rc=0
  /usr/bin/time -f "%e %M" -o "$WORK/cost" timeout 60 "$KELVANE_MIX" -o "out/$name.avi" "$src" \
    >"$WORK/out" 2>"$WORK/err" || rc=$?
  [ "$rc" = 0 ] || fail "$name: exit status $rc: $(cat "$WORK/err")"
  read -r seconds_taken peak <"$WORK/cost"
  [ "$(frames_of "out/$name.avi")" = "$want" ] || fail "$name: $(frames_of "out/$name.avi") frames, not $want"
  size=$(stat -c %s "out/$name.avi")
  [ "$size" -lt $((want * 64 * 48 * 3 + 200000)) ] || fail "$name: $size bytes"
  # Standard error: the line of the finished file, the summary, and the warning where there is one.
  grep -q "^done.* ($want frames" "$WORK/err" || fail "$name: the summary does not count $want frames: $(cat "$WORK/err")"
  if [ -n "$warning" ]; then
    grep -qF "kelvane-mix: warning: $src: $warning" "$WORK/err" || fail "$name: $(cat "$WORK/err")"
  else
    ! grep -q "warning" "$WORK/err" || fail "$name: $(cat "$WORK/err")"
  fi
  echo "ok: $name ($want frames, $size bytes, ${seconds_taken} s, $((peak / 1024)) MiB)"
  rm "out/$name.avi"
done <<'CASES'
jump-600|600|24|
jump-1e7|10000000|24|
gap-3|3|96|the frames' times have gaps of more than a second, each filled with the frame before it (72 frames; the longest gap 3.0 s, before frame 13)
CASES

# The whole files mix without a word.
for kind in front.mp4 whole.mkv; do
  expect_rc 0 "$KELVANE_MIX" --progress none -o out/ "in/$kind"
  [ ! -s "$WORK/err" ] || fail "$kind: $(cat "$WORK/err")"
  [ "$(frames_of "out/$kind")" = 50 ] || fail "$kind: $(frames_of "out/$kind") frames"
done
echo PASS
