#!/usr/bin/env bash
# Every kind of output plays to its end in players that share no container code with FFmpeg:
# GStreamer (its own demuxers: qtdemux, matroskademux, avidemux) from the file, and from a pipe
# for MKV, WebM, the outputs of an MPEG-TS source and the MP4s; and mplayer. To its end: every
# frame (the raw pictures GStreamer delivers, counted) and the audio's length. MP4 and MOV outputs
# have their index (moov) before their data (mdat), so that a browser starts playing at once.
source "$(dirname "$0")/lib.sh"

logo=$(logo)
# source|output|compressor|also from a pipe
while IFS='|' read -r name out codec pipe; do
  [ -n "$name" ] || continue
  src=$(media_source "$name")
  expect_rc 0 "$KELVANE_MIX" --progress none -p "$logo" --position bottom-right -c "$codec" -o "$out" "$src"
  read -r width height < <(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$out" | tr , ' ')
  frames=$(frames_of "$out")
  seconds=$(ffprobe -v error -select_streams a:0 -show_entries stream=duration -of csv=p=0 "$out")
  [ "$seconds" != N/A ] || seconds=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$out")
  # Rows of 3 bytes a pixel, padded to 4 bytes as GStreamer lays out RGB.
  frame_bytes=$(( (width * 3 + 3) / 4 * 4 * height ))
  case $out in
    *.mp4|*.mov)  # the index before the data, for players that start before the file is all there
      atoms=$(perl -e 'open(F, "<", $ARGV[0]) or die; binmode F;
        while (read(F, $h, 8) == 8) { ($size, $type) = unpack("Na4", $h); print "$type ";
          if ($size == 1) { read(F, $x, 8); ($hi, $lo) = unpack("NN", $x); seek(F, $hi * 2**32 + $lo - 16, 1) }
          elsif ($size < 8) { last } else { seek(F, $size - 8, 1) } }' "$out")
      [[ $atoms =~ moov.*mdat ]] || fail "$out: the index is not before the data: $atoms" ;;
  esac
  ways=(file)
  [ "$pipe" = pipe ] && ways+=(pipe)
  for way in "${ways[@]}"; do
    if [ "$way" = file ]; then input=(filesrc location="$out"); else input=(fdsrc fd=0); fi
    rm -f video.raw audio.raw
    rc=0
    timeout 120 gst-launch-1.0 "${input[@]}" ! decodebin name=d \
      d. ! queue ! videoconvert ! video/x-raw,format=RGB ! filesink location=video.raw \
      d. ! queue ! audioconvert ! audioresample ! audio/x-raw,format=S16LE,channels=1,rate=48000 \
      ! filesink location=audio.raw <"$out" >"$WORK/gst" 2>&1 || rc=$?
    [ "$rc" = 0 ] || fail "$out from a $way: GStreamer ended with $rc: $(grep -m3 -iE 'error|warn' "$WORK/gst")"
    ! grep -qiE "^(ERROR|WARNING)" "$WORK/gst" || fail "$out from a $way: $(grep -m3 -iE '^(error|warning)' "$WORK/gst")"
    got=$(( $(stat -c %s video.raw) / frame_bytes ))
    [ "$got" = "$frames" ] && [ $((got * frame_bytes)) = "$(stat -c %s video.raw)" ] ||
      fail "$out from a $way: GStreamer showed $got frames ($(stat -c %s video.raw) bytes), not $frames"
    heard=$(awk -v b="$(stat -c %s audio.raw)" 'BEGIN { printf "%.3f", b / 96000 }')
    awk -v a="$heard" -v b="$seconds" 'BEGIN { exit !(a > b - 0.05 && a < b + 0.05) }' ||
      fail "$out from a $way: GStreamer played ${heard}s of audio, not ${seconds}s"
    echo "ok: $out from a $way: $got frames ${width}x$height, ${heard}s of audio"
  done
  mplayer -msglevel all=4 -vo null -ao null -benchmark -nocache "$out" </dev/null >"$WORK/mplayer" 2>&1 || true
  grep -q "Exiting... (End of file)" "$WORK/mplayer" || fail "mplayer did not play $out to its end: $(tail -5 "$WORK/mplayer")"
  ! grep -iE "error|corrupt|broken|non-interleaved|badly interleaved" "$WORK/mplayer" ||
    fail "mplayer finds fault with $out"
  echo "ok: $out in mplayer"
done <<'CASES'
h264.mp4|h264.mp4|H264|pipe
h264.mp4|h264.mkv|FFV1|pipe
mpeg2.ts|mpeg2.mkv|H264|pipe
mpeg2.ts|mpeg2.mp4|H264|pipe
mpeg2.ts|mpeg2.avi|MJPG|
prores.mov|prores.mov|apch|
vp9.mkv|vp9.webm|VP90|pipe
phone.mp4|phone.mp4|H264|pipe
CASES
echo PASS
