#!/usr/bin/env bash
# The installed window in a virtual display (run under xvfb-run by fresh_root.sh): it comes up
# with its menu drawn, and `kelvane FILE` shows the file's first frame. KELVANE starts the
# installed program (inside the fresh root, or from an unpacked package); SOURCE is the path it
# is given, as the program sees it: an AVI whose first frame is magenta with a cyan 8 × 8 corner,
# 160 × 120.
: "${SOURCE_DIR:?}" "${SOURCE:?}"
source "$SOURCE_DIR/tests/e2e/lib.sh"

start_kelvane /
window_shot installed-window
keys Escape
expect_exit 2

shows_first_frame() {
  window_shot "$1"
  [ "$(count_colour "$1" "#FF00FF")" -eq $((160 * 120 - 64)) ] && [ "$(count_colour "$1" "#00FFFF")" -eq 64 ]
}
start_kelvane / "$SOURCE"
wait_until "$DEADLINE" shows_first_frame installed-window-file ||
  fail "kelvane $SOURCE does not show its first frame ($(count_colour installed-window-file "#FF00FF") magenta, $(count_colour installed-window-file "#00FFFF") cyan pixels)"
keys Escape
expect_exit 2
echo "window: comes up; kelvane FILE.avi shows the file's first frame"
