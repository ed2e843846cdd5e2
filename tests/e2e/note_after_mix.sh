#!/usr/bin/env bash
# A note about the mix (here: frames at their own times, which AVI's constant rate repeats) is
# shown once the mix has ended: while its box is up, the output is already whole, its sound
# included, and no longer held by the program.
source "$(dirname "$0")/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Five frames at 25 fps, a gap of 0.4 s, five more; and sound.
ff -f lavfi -i "testsrc2=size=160x120:rate=25" -f lavfi -i "sine=frequency=440:sample_rate=22050" \
  -vf "setpts=N/25/TB+gte(N\,5)*0.4/TB" -frames:v 10 -t 1 -fps_mode passthrough -c:v mjpeg -c:a pcm_s16le \
  "$work/gap.mkv"

streams() { ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$1" 2>/dev/null | sort | tr '\n' ' '; }

start_kelvane "$work"
file_menu 1
choose_file "Open AVI" "$work/gap.mkv"
mix_into "$work/mixed.avi"
accept_compression

box=$(wait_window 300 '^Kelvane$' DIALOG) || fail "no note about the frames' times"
! holds_open "$work/mixed.avi" || fail "the output is still open while the note is shown"
[ "$(streams "$work/mixed.avi")" = "audio video " ] ||
  fail "while the note is shown the output has the streams '$(streams "$work/mixed.avi")', not its sound and video"
focus "$box"
xdotool key Return
wait_window_gone '^Kelvane$' DIALOG || fail "the note stayed"
cmp <(ff -i "$work/gap.mkv" -map 0:a -c copy -f data -) <(ff -i "$work/mixed.avi" -map 0:a -c copy -f data -) ||
  fail "the sound differs from the source's"

keys Escape
expect_exit 2
echo PASS
