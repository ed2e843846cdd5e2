#!/usr/bin/env bash
# The README's example for a folder of phone videos, run exactly as it is written:
#   kelvane-mix -p logo.png --position bottom-right -c H264 -o stamped/ *.mp4
# on phone-like MP4s (H.264 + AAC): one landscape at a constant rate, two turned for display
# (90 and 270 degrees) at variable rates. Each output is an MP4 named like its source, upright,
# with the logo in its bottom-right corner (against FFmpeg's overlay of the same frames), its
# sound the source's packets at the source's times (in sync), its index first, and it plays to
# its end in GStreamer from a pipe, as a browser receives it.
source "$(dirname "$0")/lib.sh"

mkdir phone
cp "$(logo)" phone/logo.png
audio="sine=frequency=440:sample_rate=48000:duration=1"
ff -f lavfi -i "testsrc2=size=192x108:rate=30:duration=1" -f lavfi -i "$audio" \
  -c:v libx264 -preset ultrafast -c:a aac phone/VID_landscape.mp4
for turn in 90 270; do
  ff -f lavfi -i "testsrc2=size=192x108:rate=30:duration=1" -f lavfi -i "$audio" \
    -vf "select='not(eq(mod(n\,7)\,3))*not(eq(mod(n\,11)\,5))'" -fps_mode vfr \
    -c:v libx264 -preset ultrafast -c:a aac "coded-$turn.mp4"
  ff -i "coded-$turn.mp4" -c copy -metadata:s:v:0 rotate=$turn "phone/VID_portrait_$turn.mp4"
done

cd phone
expect_rc 0 "$KELVANE_MIX" -p logo.png --position bottom-right -c H264 -o stamped/ *.mp4
! grep -q "warning:" "$WORK/err" || fail "the folder: $(cat "$WORK/err")"
for src in VID_*.mp4; do
  out=stamped/$src
  [ -s "$out" ] || fail "no $out: $(ls stamped)"
  # Upright: the size a player shows the source at, and no rotation left to apply.
  read -r width height < <(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$out" | tr , ' ')
  case $src in *portrait*) want=108x192 ;; *) want=192x108 ;; esac
  [ "${width}x$height" = "$want" ] || fail "$out is ${width}x$height, not $want"
  if ffprobe -v error -show_streams "$out" | grep -qi rotation; then fail "$out still carries a rotation"; fi
  # The logo's corner against FFmpeg's overlay there: H.264 is lossy, so by PSNR, above 24 dB
  # (x264's default quality on frames this small gives 27 to 32; a corner without the logo 8 to 14).
  corner() {  # CROP-X CROP-Y: the PSNR of the output's 48x40 corner against the reference's
    ffmpeg -nostdin -v info -i "$out" -i "$src" -i logo.png -filter_complex \
      "[1:v][2:v]overlay=W-w:H-h:format=rgb,format=rgb24,crop=48:40:$1:$2[want];[0:v]format=rgb24,crop=48:40:$1:$2[got];[got][want]psnr" \
      -f null - 2>&1 | sed -nE 's/.*PSNR r:.* average:([0-9.]+|inf).*/\1/p'
  }
  logo_corner=$(corner "in_w-48" "in_h-40")
  awk -v p="$logo_corner" 'BEGIN { exit !(p == "inf" || p > 24) }' || fail "$out: the logo's corner is ${logo_corner} dB from FFmpeg's"
  # The comparison tells a logo from none: against the source's own corner, unstamped, it is far off.
  unstamped=$(ffmpeg -nostdin -v info -i "$out" -i "$src" -filter_complex \
    "[1:v]format=rgb24,crop=48:40:in_w-48:in_h-40[want];[0:v]format=rgb24,crop=48:40:in_w-48:in_h-40[got];[got][want]psnr" \
    -f null - 2>&1 | sed -nE 's/.*PSNR r:.* average:([0-9.]+|inf).*/\1/p')
  awk -v p="$unstamped" 'BEGIN { exit !(p != "inf" && p < 20) }' || fail "$out: the corner without the logo is ${unstamped} dB, too close"
  # In sync: the audio packets and every packet's time as FFmpeg's stream copy keeps them.
  [ "$(audio_packets "$out")" = "$(audio_packets "$src")" ] || fail "$out: the audio packets differ"
  ff -i "$src" -map 0:v:0 -map 0:a:0 -c copy "copy.mp4"
  [ "$(packet_times "$out")" = "$(packet_times copy.mp4)" ] || fail "$out: the times differ from the source's"
  # As a browser receives it: index first, played from a pipe to its end.
  frames=$(frames_of "$out")
  rm -f "$WORK/video.raw"
  timeout 120 gst-launch-1.0 fdsrc fd=0 ! qtdemux name=d d.video_0 ! queue ! decodebin ! videoconvert \
    ! video/x-raw,format=RGB ! filesink location="$WORK/video.raw" d.audio_0 ! queue ! decodebin ! fakesink \
    <"$out" >"$WORK/gst" 2>&1 || fail "$out: GStreamer: $(grep -m3 -i error "$WORK/gst")"
  shown=$(( $(stat -c %s "$WORK/video.raw") / ((width * 3 + 3) / 4 * 4 * height) ))
  [ "$shown" = "$frames" ] || fail "$out: GStreamer showed $shown of $frames frames from a pipe"
  echo "ok: $out ${width}x$height, logo corner $logo_corner dB (unstamped $unstamped dB), $frames frames"
done
[ "$(ls stamped | wc -l)" = 3 ] || fail "stamped/ holds $(ls stamped)"
echo PASS
