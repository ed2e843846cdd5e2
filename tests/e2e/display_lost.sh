#!/usr/bin/env bash
# The display going away under the program ends it, during a mix too: while the mix's worker
# waits for a dialog (here the compression dialog), and while it writes the frames, whose output
# is then stopped as Stop stops it, a complete file. Exit code 1, nothing left running.
source "$(dirname "$0")/lib.sh"
command -v xkill >/dev/null || fail "xkill is missing (scripts/setup installs x11-utils)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ff -f lavfi -i "testsrc2=size=160x120:rate=25" -frames:v 5 -c:v mjpeg "$work/source.avi"
# Ten minutes of small frames: a mix that is still writing them when the display goes.
ff -f lavfi -i "testsrc2=size=64x48:rate=25" -frames:v 15000 -c:v mjpeg "$work/long.avi"

# The server closes the program's connection, as when the display it runs on ends.
lose_display() { xkill -id "$WID" >/dev/null; }

start_kelvane "$work"
file_menu 1
choose_file "Open AVI" "$work/source.avi"
mix_into "$work/out.avi"
wait_window "$DEADLINE" "^Video Compression\$" >/dev/null || fail "no compression dialog"
lose_display
expect_exit 1

start_kelvane "$work"
file_menu 1
choose_file "Open AVI" "$work/long.avi"
mix_into "$work/long-out.avi"
accept_compression xdotool type --delay 30 Motion
writing() { [ "$(stat -c %s "$work/long-out.avi" 2>/dev/null || echo 0)" -gt 200000 ]; }
wait_for_program "the mix wrote no frames" writing
lose_display
expect_exit 1
frames=$(ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$work/long-out.avi")
[ "${frames:-0}" -gt 0 ] && [ "$frames" -lt 15000 ] || fail "the stopped output holds '$frames' frames"
errors=$(ffmpeg -nostdin -v error -i "$work/long-out.avi" -f null - 2>&1)
[ -z "$errors" ] || fail "the stopped output does not read cleanly: $errors"
echo "PASS (the stopped mix kept $frames frames)"
