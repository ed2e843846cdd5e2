#!/usr/bin/env bash
# With nothing to fit it to, the window keeps the size it starts with: a Mix with no source, an
# Open main AVI that finds no video. A file whose main header claims a frame no AVI has (30000 ×
# 30000) opens at the size its video stream's format gives its pictures, without the memory such
# a frame would take.
source "$(dirname "$0")/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ff -f lavfi -i "sine=frequency=440:sample_rate=8000" -t 0.5 -c:a pcm_s16le "$work/audio.avi"
ff -f lavfi -i "testsrc2=size=160x120:rate=25" -frames:v 2 -c:v mjpeg "$work/source.avi"
# The forged file: the main header's frame width and height (bytes 32 to 39 of the avih chunk's
# data) set to 30000.
cp "$work/source.avi" "$work/forged.avi"
avih=$(grep -obUa avih "$work/forged.avi" | head -1 | cut -d: -f1)
printf '\x30\x75\x00\x00\x30\x75\x00\x00' | dd of="$work/forged.avi" bs=1 seek=$((avih + 8 + 32)) conv=notrunc status=none
[ "$(ffprobe -v error -show_entries stream=width -of csv=p=0 "$work/forged.avi")" = 160 ] || fail "the forged file does not read"

start_kelvane "$work"
start=$(window_size)
same_size() {
  [ "$(window_size)" = "$start" ] || fail "$1 made the window $(window_size) ($start at start)"
}

file_menu 3
dialog=$(wait_window "$DEADLINE" '^Save AVI$') || fail "Mix asked for no output file"
focus "$dialog"
xdotool key Escape
wait_window_gone '^Save AVI$' || fail "the Save AVI dialog stayed"
same_size "a Mix with no source"

file_menu 1
choose_file "Open AVI" "$work/audio.avi"
answer_message_box
same_size "an audio-only file with nothing loaded"

file_menu 1
choose_file "Open AVI" "$work/forged.avi"
same_size "a forged frame size in the main header"
peak=$(awk '/^VmHWM:/ { print $2 }' "/proc/$APP_PID/status")
[ "$peak" -lt $((400 * 1024)) ] || fail "the program's memory peaked at $((peak / 1024)) MB"
window_shot window-size

keys Escape
expect_exit 2
echo "PASS (peak memory $((peak / 1024)) MB)"
