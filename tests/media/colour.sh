#!/usr/bin/env bash
# The picture's colours come back from the output as a player shows them. Four opaque patches of
# pure sRGB colours are stamped on HD (1280 x 720; 1280 x 536 and 960 x 720, HD by one side) and
# SD (640 x 360; 1279 x 719, just short on both) sources and written as
# untagged AVI (MPEG-4, which carries no colour description) and as tagged MKV and MP4 (H.264 at
# quality 100, which is lossless). A player takes an untagged picture for BT.709 from 1280 x 720
# up and BT.601 below, a tagged one by its tags. The judges, at each patch's centre:
# - the output's Y, Cb, Cr against those the standard's formulas give for the colour with that
#   matrix, within 1 (the patches are large enough that MPEG-4 codes their middle exactly);
# - those Y, Cb, Cr turned into RGB by the formulas: within 2 levels of the picture's;
# - GStreamer's own decoding and conversion to RGB, within 5 (its integer arithmetic is off by up
#   to 4 by itself).
# The other matrix is off by 2 to 15 levels in Y, Cb or Cr and by 7 to 22 in RGB on these colours.
source "$(dirname "$0")/lib.sh"

colours=(E07020 3080C0 20A040 C02080)
picture=$(fixture media-patches.png -filter_complex \
  "color=c=0x${colours[0]}:s=64x64[a];color=c=0x${colours[1]}:s=64x64[b];color=c=0x${colours[2]}:s=64x64[c];color=c=0x${colours[3]}:s=64x64[d];[a][b][c][d]hstack=inputs=4,format=rgba" \
  -frames:v 1)

# size|container|compressor|the colour description the output must carry (ffprobe's color_space)
while IFS='|' read -r size container codec tag; do
  [ -n "$size" ] || continue
  width=${size%x*} height=${size#*x}
  if [ $((width % 2 + height % 2)) = 0 ]; then
    src=$(fixture "media-colour-$size.mp4" -f lavfi -i "testsrc2=size=$size:rate=25:duration=0.12" \
      -c:v libx264 -preset ultrafast)
  else  # cut from the even size above it (testsrc2 makes even sizes), coded 4:4:4
    src=$(fixture "media-colour-$size.mp4" -f lavfi \
      -i "testsrc2=size=$((width + width % 2))x$((height + height % 2)):rate=25:duration=0.12" \
      -vf "format=rgb24,crop=$width:$height:0:0" -c:v libx264 -preset ultrafast -pix_fmt yuv444p)
  fi
  case=$size-$container
  out=$case.$container
  expect_rc 0 "$KELVANE_MIX" --progress none -p "$picture" -c "$codec" -q 100 -o "$out" "$src"
  space=$(probe "$out" v:0 color_space)
  [ "$space" = "$tag" ] || fail "$case: colour description '$space', not '$tag'"
  # The matrix a player takes: the tags, else the frame's size.
  case $space in
    bt709) matrix=709 ;;
    smpte170m|bt470bg) matrix=601 ;;
    unknown) matrix=601; [ "$width" -ge 1280 ] || [ "$height" -ge 720 ] && matrix=709 ;;
    *) fail "$case: colour description $space" ;;
  esac
  # GStreamer guesses by the height alone (BT.709 above 576 lines): where that is not the
  # players' rule (1280 x 536), it is no judge of an untagged picture.
  gst_judge=yes
  if [ "$space" = unknown ] && { [ "$height" -gt 576 ] && echo 709 || echo 601; } | grep -qvx "$matrix"; then
    gst_judge=no
  fi

  # The output's Y, Cb, Cr at each patch's centre (first frame; chroma is flat there).
  ff -i "$out" -frames:v 1 -f rawvideo -pix_fmt yuv444p "$case.yuv"
  gst-launch-1.0 -q filesrc location="$out" ! decodebin ! videoconvert dither=none ! video/x-raw,format=RGB \
    ! filesink location="$case.gst" || fail "$case: GStreamer cannot decode it"
  for i in 0 1 2 3; do
    x=$((i * 64 + 36)) y=36
    read -r Y Cb Cr < <(for plane in 0 1 2; do
      od -An -tu1 -j $((plane * width * height + y * width + x)) -N1 "$case.yuv"; done | xargs)
    # The standard's formulas: the colour as Y, Cb, Cr (limited range) with the matrix, and back.
    read -r ideal formula < <(awk -v Y="$Y" -v Cb="$Cb" -v Cr="$Cr" -v m="$matrix" \
      -v R=$((16#${colours[$i]:0:2})) -v G=$((16#${colours[$i]:2:2})) -v B=$((16#${colours[$i]:4:2})) 'BEGIN {
      kr = m == 709 ? 0.2126 : 0.299; kb = m == 709 ? 0.0722 : 0.114; kg = 1 - kr - kb
      e = kr * R + kg * G + kb * B
      printf "%d,%d,%d ", int(16 + e * 219 / 255 + 0.5), int(128 + (B - e) / (2 * (1 - kb)) * 224 / 255 + 0.5),
        int(128 + (R - e) / (2 * (1 - kr)) * 224 / 255 + 0.5)
      y = (Y - 16) * 255 / 219; pb = (Cb - 128) * 255 / 224; pr = (Cr - 128) * 255 / 224
      r = y + 2 * (1 - kr) * pr; b = y + 2 * (1 - kb) * pb; g = (y - kr * r - kb * b) / kg
      printf "%d,%d,%d\n", int(r + 0.5), int(g + 0.5), int(b + 0.5) }')
    shown=$(od -An -tu1 -j $((y * ((width * 3 + 3) / 4 * 4) + x * 3)) -N3 "$case.gst" | xargs | tr ' ' ,)  # rows of 4-byte steps
    want=$(printf '%d,%d,%d' "0x${colours[$i]:0:2}" "0x${colours[$i]:2:2}" "0x${colours[$i]:4:2}")
    for judge in "Y Cb Cr|$Y,$Cb,$Cr|$ideal|1" "RGB by the formulas|$formula|$want|2" \
      "GStreamer's RGB|$shown|$want|5"; do
      IFS='|' read -r who got expected tolerance <<<"$judge"
      [ "$gst_judge" = yes ] || [ "$who" != "GStreamer's RGB" ] || continue
      awk -v a="$got" -v b="$expected" -v t="$tolerance" 'BEGIN { split(a, x, ","); split(b, y, ",")
        for (i = 1; i <= 3; i++) { d = x[i] - y[i]; if (d < -t || d > t) exit 1 } }' ||
        fail "$case, #${colours[$i]} with BT.$matrix: $who $got, not within $tolerance of $expected"
    done
    echo "ok: $case #${colours[$i]} ($want): BT.$matrix, Y Cb Cr $Y,$Cb,$Cr ($ideal), RGB $formula," \
      "GStreamer $shown$([ "$gst_judge" = yes ] || echo " (its own guess, not judged)")"
  done
done <<'CASES'
1280x720|avi|FMP4|unknown
640x360|avi|FMP4|unknown
1280x720|mkv|H264|bt709
640x360|mp4|H264|smpte170m
1280x536|avi|FMP4|unknown
960x720|avi|FMP4|unknown
1279x719|avi|FMP4|unknown
1280x536|mkv|H264|bt709
960x720|mp4|H264|bt709
CASES
echo PASS
