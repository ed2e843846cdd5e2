#!/usr/bin/env bash
# `kelvane FILE` (how a file manager's "Open with" starts it) shows FILE as Open main AVI does:
# the first frame at its own size, or the loader's message for a file that does not open.
source "$(dirname "$0")/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A lossless source whose first frame is magenta with a cyan 8 × 8 corner; the later frames are
# green, so that only the first frame gives these counts. Wider than the empty window, which
# grows for it.
ff -f lavfi -i "color=s=640x480:r=25,format=gbrp" \
  -vf "geq=r='if(eq(N,0),if(lt(X,8)*lt(Y,8),0,255),0)':g='if(eq(N,0),if(lt(X,8)*lt(Y,8),255,0),255)':b='if(eq(N,0),255,0)'" \
  -frames:v 5 -c:v rawvideo -pix_fmt bgr24 "$work/first frame.avi"
printf 'RIFF\x04\x00\x00\x00AVI ' >"$work/broken.avi"

shows_first_frame() {
  window_shot "$1"
  [ "$(count_colour "$1" "#FF00FF")" -eq $((640 * 480 - 64)) ] && [ "$(count_colour "$1" "#00FFFF")" -eq 64 ]
}

# Without an argument the window starts empty: none of the frame's colours.
start_kelvane "$work"
empty=$(window_size)
window_shot argument-none
[ "$(count_colour argument-none "#FF00FF")" -eq 0 ] || fail "the window shows a frame without an argument"
keys Escape
expect_exit 2

# A name relative to the folder it starts in, with a space in it.
start_kelvane "$work" "first frame.avi"
wait_until "$DEADLINE" shows_first_frame argument-opened ||
  fail "the first frame is not shown: $(count_colour argument-opened "#FF00FF") magenta, $(count_colour argument-opened "#00FFFF") cyan"
size=$(window_size)
[ "${size%x*}" -gt 640 ] && [ "${size#*x}" -gt 480 ] || fail "the window ($size; $empty when empty) was not laid out for the source"
keys Escape
expect_exit 2

# A file that does not open: the Open command's message, then the window as it was.
start_kelvane "$work" "$work/broken.avi"
answer_message_box
window_shot argument-broken-after
[ "$(count_colour argument-broken-after "#FF00FF")" -eq 0 ] || fail "a frame is shown after a failed open"
keys Escape
expect_exit 2
echo PASS
