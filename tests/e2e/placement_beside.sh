#!/usr/bin/env bash
# The Placement dialog on a 1280 × 800 screen, where the window (centred) leaves no room beside it:
# the dialog still leaves the preview it drives in view.
source "$(dirname "$0")/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Magenta with a cyan 8 × 8 top-left corner, a colour the rest of the screen never shows: where the
# preview lies.
corner_source "$work/source.avi" 320x240 -frames:v 2

# The preview's top-left corner on the screen (PX, PY), by its cyan corner in screenshot $1.
find_preview() {
  screenshot "$1"
  read -r PX PY < <(cyan_corner "$E2E_OUT/$1.png")
}

start_kelvane "$work"
file_menu 1
choose_file "Open AVI" "$work/source.avi"
wait_for_program "the preview is not shown" find_preview before
focus
xdotool key alt+p
wait_until "$DEADLINE" menu_open || fail "Alt+P did not open the Picture menu"
xdotool key l
DIALOG=$(wait_window "$DEADLINE" '^Placement$') || fail "no Placement dialog"
eval "$(xdotool getwindowgeometry --shell "$DIALOG" | sed 's/^/DLG_/')"
screenshot placement-beside
# The dialog and the preview's 320 × 240 do not meet.
[ $((DLG_X)) -ge $((PX + 320)) ] || [ $((DLG_X + DLG_WIDTH)) -le "$PX" ] ||
  [ $((DLG_Y)) -ge $((PY + 240)) ] || [ $((DLG_Y + DLG_HEIGHT)) -le "$PY" ] ||
  fail "the Placement dialog (${DLG_WIDTH}x$DLG_HEIGHT at $DLG_X,$DLG_Y) covers the preview (320x240 at $PX,$PY)"
focus "$DIALOG"
xdotool key Escape
wait_window_gone '^Placement$' || fail "Esc did not close the Placement dialog"

keys Escape
expect_exit 2
echo "PASS (dialog ${DLG_WIDTH}x$DLG_HEIGHT at $DLG_X,$DLG_Y; preview at $PX,$PY)"
