#!/usr/bin/env bash
# A frame larger than the screen: the window stays within the screen, the frame is still shown
# at its own size from its top-left corner, and the rest of the window's content scrolls into
# view (here the picture below the frame).
source "$(dirname "$0")/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The display is 1280 × 1024: a 1280 × 720 frame and a 640 × 480 picture below it make a window
# wider and taller than the screen. The frame is magenta with a cyan 8 × 8 top-left corner; the
# picture is opaque yellow.
corner_source "$work/big.avi" 1280x720 -frames:v 2
ff -f lavfi -i "color=c=yellow:s=640x480,format=rgba" -frames:v 1 "$work/picture.png"
read -r screen_w screen_h < <(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')

# The main window lies wholly on the screen.
on_screen() {
  eval "$(xdotool getwindowgeometry --shell "$WID")"
  [ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le "$screen_w" ] && [ $((Y + HEIGHT)) -le "$screen_h" ]
}
# Screenshot $1 of the window shows at least $3 pixels of colour $2.
shows_at_least() {
  window_shot "$1"
  [ "$(count_colour "$1" "$2")" -ge "$3" ]
}

start_kelvane "$work"
file_menu 1
choose_file "Open AVI" "$work/big.avi"
file_menu 2
choose_file "Open PNG" "$work/picture.png"
wait_until "$DEADLINE" on_screen || fail "the window $(window_size) at $X,$Y is not on the ${screen_w}x$screen_h screen"
# The frame's top-left corner at its own size: all 64 cyan pixels.
wait_until "$DEADLINE" shows_at_least big-frame-top "#00FFFF" 64 ||
  fail "the frame's top-left corner is not shown at its own size ($(count_colour big-frame-top "#00FFFF") cyan pixels)"
[ "$(count_colour big-frame-top "#00FFFF")" -eq 64 ] || fail "$(count_colour big-frame-top "#00FFFF") cyan pixels, expected 64"
[ "$(count_colour big-frame-top "#FFFF00")" -lt $((640 * 480)) ] || fail "the whole picture shows without scrolling"

# Scrolled down with the wheel, the whole picture comes into view.
eval "$(xdotool getwindowgeometry --shell "$WID")"
xdotool mousemove --window "$WID" $((WIDTH / 2)) $((HEIGHT / 2))
scroll_to_picture() {
  xdotool click --repeat 5 5
  shows_at_least big-frame-scrolled "#FFFF00" $((640 * 480))
}
wait_until "$DEADLINE" scroll_to_picture ||
  fail "scrolling down showed $(count_colour big-frame-scrolled "#FFFF00") of the picture's $((640 * 480)) pixels"
on_screen || fail "scrolling moved the window off the screen"

keys Escape
expect_exit 2
echo PASS
