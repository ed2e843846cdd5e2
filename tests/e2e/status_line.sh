#!/usr/bin/env bash
# The status line after sources larger than the screen (run on a 1280 × 800 screen): the window
# cut to the screen and moved inside it for a 1280 × 720 and a 1920 × 1080 source, then a small
# source, then a mix: the mix's text is shown whole, where the status line always is: below the
# preview, from its left edge.
source "$(dirname "$0")/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ff -f lavfi -i "testsrc2=size=1280x720:rate=25" -frames:v 2 -c:v mjpeg "$work/hd.avi"
ff -f lavfi -i "testsrc2=size=1920x1080:rate=25" -frames:v 2 -c:v mjpeg "$work/big.avi"
# Magenta with a cyan 8 × 8 top-left corner, a colour the rest of the window never shows: where the
# preview lies in a screenshot. With sound, so that the mix has an audio part too.
corner_source "$work/small.avi" 160x120 -f lavfi -i "sine=frequency=440:sample_rate=22050" -t 0.4 -c:a pcm_s16le

# Window screenshot $1, and in it the preview's top-left corner (PX, PY) by its cyan corner.
find_preview() {
  window_shot "$1"
  read -r PX PY < <(cyan_corner "$E2E_OUT/$1.png")
}
# The dark pixels (text) in the strip of screenshot $1 below the preview, as TW x TH + TX + TY
# within the window; false when the strip has none.
status_text_box() {
  local box
  box=$(convert "$E2E_OUT/$1.png" -crop "$(window_size | cut -dx -f1)x30+0+$((PY + 121))" +repage \
    -colorspace Gray -threshold 40% -negate -format '%@' info: 2>/dev/null) || return 1
  [[ "$box" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || return 1
  TW=${BASH_REMATCH[1]} TH=${BASH_REMATCH[2]} TX=${BASH_REMATCH[3]} TY=$((BASH_REMATCH[4] + PY + 121))
  [ "$TW" -gt 0 ] && [ "$TH" -gt 3 ]
}
# The timing text is shown below the preview, from its left edge, whole: within the window, and
# as wide as its 44 characters at least ("Time taken: Video=0ms, Audio=0ms, Total=0ms"; the
# dialog's font gives them 6 pixels each, a text cut short far fewer).
timing_shown() {
  find_preview "$1" && status_text_box "$1" || return 1
  local width
  width=$(window_size | cut -dx -f1)
  [ "$TX" -ge "$PX" ] && [ "$TX" -le $((PX + 3)) ] && [ $((TX + TW)) -lt "$width" ] && [ "$TW" -ge $((44 * 5)) ]
}

start_kelvane "$work"
for large in hd big; do
  file_menu 1
  choose_file "Open AVI" "$work/$large.avi"
done
file_menu 1
choose_file "Open AVI" "$work/small.avi"
wait_for_program "the small source's preview is not shown" find_preview small
mix_into "$work/mixed.avi"
accept_compression
wait_until 300 mixed_into "$work/mixed.avi" || fail "the mix did not end with an audio track"
wait_until "$DEADLINE" timing_shown after-mix ||
  fail "the status text is not shown whole from the preview's left edge (preview at ${PX:-?},${PY:-?}; text ${TW:-?}x${TH:-?}+${TX:-?}+${TY:-?} in a $(window_size) window; see $E2E_OUT/after-mix.png)"

keys Escape
expect_exit 2
echo "PASS (text ${TW}x$TH at $TX,$TY, preview at $PX,$PY)"
