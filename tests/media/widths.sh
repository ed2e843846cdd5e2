#!/usr/bin/env bash
# Frames of every width come out whole, to their last column: every width from 2 to 64 (each
# remainder of swscale's 8- and 16-pixel steps) and the usual frame widths, read from MKV (our
# libavformat source) and from AVI (our reader and frame decoder), written as uncompressed AVI
# (the decoded rows as they are) and as FFV1 in MKV (the compressor's conversion too), against
# FFmpeg's own decoding of the source. The sources are lossless 4:2:0, the layout whose
# conversion to RGB once left out a row's last step (854 pixels became 848 and 6 black ones).
source "$(dirname "$0")/lib.sh"

widths=($(seq 2 64) 426 640 720 854 960 1366 1440 1920 3840)
height=8  # an even height: swscale's fast 4:2:0 path takes only those

# One pattern cut to each width, two frames of it in each source container, in one ffmpeg run (on
# one thread: a pool of threads for each of its graphs and encoders costs seconds).
made=()
for w in "${widths[@]}"; do
  for container in mkv avi; do
    made+=(-vf "format=rgb24,crop=$w:$height:0:0" -c:v ffv1 -threads 1 -pix_fmt yuv420p "w$w-$container.$container")
  done
done
ff -filter_threads 1 -f lavfi -i "testsrc2=size=3840x$height:rate=25:duration=0.08" "${made[@]}"

sources=()
for w in "${widths[@]}"; do sources+=("w$w-mkv.mkv" "w$w-avi.avi"); done
"$KELVANE_MIX" --progress none -j 2 --format avi -o out-avi "${sources[@]}" >"$WORK/out" 2>"$WORK/err" ||
  fail "the AVI outputs: $(cat "$WORK/err")"
"$KELVANE_MIX" --progress none -j 2 --format mkv -c ffv1 -o out-mkv "${sources[@]}" >"$WORK/out" 2>"$WORK/err" ||
  fail "the MKV outputs: $(cat "$WORK/err")"

# Every source's frames as FFmpeg decodes them (into 24-bit BGR first, as the mix does), and every
# output's, in one ffmpeg run.
inputs=() decoded=() n=0
for w in "${widths[@]}"; do
  inputs+=(-threads 1 -i "w$w-mkv.mkv")
  decoded+=(-map "$n:v:0" -vf format=bgr24 -f rawvideo -pix_fmt rgb24 "w$w.want")
  n=$((n + 1))
  for out in out-avi/w$w-{mkv,avi}.avi out-mkv/w$w-{mkv,avi}.mkv; do
    inputs+=(-threads 1 -i "$out")
    decoded+=(-map "$n:v:0" -fps_mode passthrough -f rawvideo -pix_fmt rgb24 "${out/\//-}.got")
    n=$((n + 1))
  done
done
ff -filter_threads 1 "${inputs[@]}" "${decoded[@]}"

failed=0
for w in "${widths[@]}"; do
  for out in out-avi/w$w-{mkv,avi}.avi out-mkv/w$w-{mkv,avi}.mkv; do
    if ! "$FRAME_DIFF" "${out/\//-}.got" "w$w.want" "$w" "$height" 1 >"$WORK/diff"; then
      echo "FAIL: $out (${w}x$height): $(cat "$WORK/diff" | tr '\n' ' ')" >&2
      failed=$((failed + 1))
    fi
  done
done
[ "$failed" = 0 ] || fail "$failed outputs differ from FFmpeg's decoding of their sources"
echo "ok: ${#widths[@]} widths, $((4 * ${#widths[@]})) outputs"
echo PASS
