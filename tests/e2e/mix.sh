#!/usr/bin/env bash
# A whole mix as a person does it: open a video and a picture, Mix, name the output, accept the
# compression dialog, wait for the result; then ffprobe judges the file.
source "$(dirname "$0")/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ff -f lavfi -i "testsrc2=size=160x120:rate=25" -f lavfi -i "sine=frequency=440:sample_rate=22050" \
  -t 2 -c:v mjpeg -q:v 3 -c:a pcm_s16le "$work/source.avi"
ff -f lavfi -i "color=c=0xFFFF00@0.7:s=48x24,format=rgba" -frames:v 1 "$work/logo.png"

start_kelvane "$work"
file_menu 1
choose_file "Open AVI" "$work/source.avi"
file_menu 2
choose_file "Open PNG" "$work/logo.png"
mix_into "$work/mixed.avi"
accept_compression
wait_until 300 mixed_into "$work/mixed.avi" || fail "the mix did not end with an audio track"
window_shot after-mix
frames=$(ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames,r_frame_rate,width,height -of csv=p=0 "$work/mixed.avi")
[ "$frames" = "160,120,25/1,50" ] || fail "video stream: $frames"
cmp <(ff -i "$work/source.avi" -map 0:a -c copy -f data -) \
    <(ff -i "$work/mixed.avi" -map 0:a -c copy -f data -) || fail "audio differs"
# The picture is on the frames: the first one equals ffmpeg's straight-alpha blend within a level.
ff -i "$work/mixed.avi" -frames:v 1 "$work/ours.png"
ff -i "$work/source.avi" -i "$work/logo.png" \
  -filter_complex "[0:v][1:v]overlay=0:0:format=rgb,format=rgb24" -frames:v 1 "$work/reference.png"
# (compare exits with 1 when the pictures differ at all: its figure is what counts here.)
worst=$( (compare -metric PAE "$work/ours.png" "$work/reference.png" null: 2>&1 || true) | sed -n 's/.*(\(.*\)).*/\1/p')
[ -n "$worst" ] || fail "cannot compare the first frame with the reference"
awk -v w="$worst" 'BEGIN { exit !(w <= 1.5 / 255) }' || fail "first frame differs from the reference blend by $worst"
ff -i "$work/source.avi" -frames:v 1 "$work/plain.png"
plain=$( (compare -metric PAE "$work/ours.png" "$work/plain.png" null: 2>&1 || true) | sed -n 's/.*(\(.*\)).*/\1/p')
[ -n "$plain" ] || fail "cannot compare the first frame with the source"
awk -v p="$plain" 'BEGIN { exit !(p > 0.1) }' || fail "no picture on the first frame"
keys Escape
expect_exit 2
echo "PASS (first frame within $worst of the reference blend)"
