#!/usr/bin/env bash
# The display going away under the program ends it, also while the mix's worker waits for a
# dialog (here the compression dialog): exit code 1, nothing left running.
source "$(dirname "$0")/lib.sh"
command -v xkill >/dev/null || fail "xkill is missing (scripts/setup installs x11-utils)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ff -f lavfi -i "testsrc2=size=160x120:rate=25" -frames:v 5 -c:v mjpeg "$work/source.avi"

start_kelvane "$work"
file_menu 1
choose_file "Open AVI" "$work/source.avi"
mix_into "$work/out.avi"
wait_window "$DEADLINE" "^Video Compression\$" >/dev/null || fail "no compression dialog"
# The server closes the program's connection, as when the display it runs on ends.
xkill -id "$WID" >/dev/null
expect_exit 1
echo PASS
