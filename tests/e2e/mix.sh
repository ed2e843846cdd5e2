#!/usr/bin/env bash
# A whole mix as a person does it: open a video and a picture, Mix, name the output, accept the
# compression dialog, wait for the result; then ffprobe judges the file.
source "$(dirname "$0")/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=size=160x120:rate=25" -f lavfi -i "sine=frequency=440:sample_rate=22050" \
  -t 2 -c:v mjpeg -q:v 3 -c:a pcm_s16le "$work/source.avi"
ffmpeg -nostdin -loglevel error -f lavfi -i "color=c=0xFFFF00@0.7:s=48x24,format=rgba" -frames:v 1 "$work/logo.png"

start_kelvane "$work"
file_menu 1
choose_file "Open AVI" "$work/source.avi"
file_menu 2
choose_file "Open PNG" "$work/logo.png"
file_menu 3
choose_file "Save AVI" "$work/mixed.avi"
# "mixed.avi does not exist. Do you want to create it?" — Yes is the default.
question=$(wait_window 10 "^Save AVI\$") || true
xdotool key Return
sleep 0.5
compression=$(wait_window 20 "^Video Compression\$") || fail "no compression dialog"
xdotool windowfocus --sync "$compression"
xdotool key Return

# Done when the file holds both streams and stops growing.
for i in $(seq 1 120); do
  sleep 0.5
  if [ -f "$work/mixed.avi" ] && ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$work/mixed.avi" 2>/dev/null | grep -q audio; then
    s1=$(stat -c %s "$work/mixed.avi"); sleep 1; s2=$(stat -c %s "$work/mixed.avi")
    [ "$s1" = "$s2" ] && break
  fi
done
window_shot after-mix
frames=$(ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames,r_frame_rate,width,height -of csv=p=0 "$work/mixed.avi")
[ "$frames" = "160,120,25/1,50" ] || fail "video stream: $frames"
cmp <(ffmpeg -nostdin -loglevel error -i "$work/source.avi" -map 0:a -c copy -f data -) \
    <(ffmpeg -nostdin -loglevel error -i "$work/mixed.avi" -map 0:a -c copy -f data -) || fail "audio differs"
keys Escape
expect_exit 2
echo PASS
