#!/usr/bin/env bash
# Every way out of the main window ends the program with its exit code.
source "$(dirname "$0")/lib.sh"

# The window comes up with its menu bar: the strip under the top edge holds the menu's text.
start_kelvane
window_shot main-window
eval "$(xdotool getwindowgeometry --shell "$WID")"
dark=$(convert "$E2E_OUT/main-window.png" -crop "200x16+0+2" +repage -colorspace Gray -threshold 50% -format '%[fx:1-mean]' info:)
awk -v d="$dark" 'BEGIN { exit !(d > 0.02) }' || fail "no menu text in the window's top strip (dark fraction $dark)"
keys Escape
expect_exit 2

start_kelvane
keys Return
expect_exit 1

# File > Exit, chosen with the mouse and the item's mnemonic.
start_kelvane
open_file_menu
xdotool key x
expect_exit 0

# The close box.
start_kelvane
"$X11_CLOSE" "$WID"
expect_exit 0

# Esc still ends the program after the File menu was opened and closed with the mouse.
start_kelvane
open_file_menu
screenshot file-menu-open
close_menu
keys Escape
expect_exit 2

# So does Enter.
start_kelvane
open_file_menu
close_menu
keys Return
expect_exit 1
echo "PASS"
