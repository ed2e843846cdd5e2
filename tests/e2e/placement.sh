#!/usr/bin/env bash
# The picture placed, faded and scaled from the window, by keyboard like a person: Picture >
# Placement... (bottom-right, margin 16, opacity 50 %, a quarter of the frame's width), the preview
# following while the dialog is open, Picture > Show on the frame showing exactly the engine's blend
# of the first frame; then a Mix (FFV1, a key frame every 10 frames) that equals, byte for byte,
# kelvane-mix run with the command line the dialog shows, and ffmpeg's overlay within one level.
source "$(dirname "$0")/lib.sh"
: "${KELVANE_MIX:?}"
command -v xclip >/dev/null || fail "xclip is missing (scripts/setup installs it)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A lossless source with sound: a gradient whose blue is 128 on the first frame only (60 later), and
# a cyan 8 × 8 corner, a colour the rest of the window never shows: where the preview lies in a
# screenshot. A picture with an opaque half and a soft half.
ff -f lavfi -i "color=s=320x240:r=25,format=gbrp" -f lavfi -i "sine=frequency=440:sample_rate=22050" \
  -vf "geq=r='if(lt(X,8)*lt(Y,8),0,X*255/W)':g='if(lt(X,8)*lt(Y,8),255,Y*255/H)':b='if(lt(X,8)*lt(Y,8),255,if(eq(N,0),128,60))'" \
  -t 0.8 -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le "$work/source.avi"
ff -f lavfi -i "color=s=120x60,format=rgba" \
  -vf "geq=r='X*2':g=200:b='255-Y*4':a='if(lt(X,60),255,40+Y*3)'" -frames:v 1 "$work/logo.png"
placement=(--position bottom-right --margin 16,16 --opacity 50 --picture-width 25%)

# The references: the engine's blend of the first frame (kelvane-mix on that frame alone, lossless),
# and the first frame as it is.
ff -i "$work/source.avi" -map 0:v -frames:v 1 -c copy "$work/first.avi"
"$KELVANE_MIX" --progress none -p "$work/logo.png" "${placement[@]}" -o "$work/blended.avi" "$work/first.avi" \
  >/dev/null || fail "kelvane-mix could not make the reference"
ff -i "$work/blended.avi" -frames:v 1 "$work/blended.png"
ff -i "$work/first.avi" -frames:v 1 "$work/plain.png"

# The preview's part of window screenshot $1, found by its cyan corner, into $1-preview.png; false
# when the corner is not in the screenshot.
preview_of() {
  local x y
  read -r x y < <(cyan_corner "$E2E_OUT/$1.png") || return 1
  convert "$E2E_OUT/$1.png" -crop "320x240+$x+$y" +repage "$E2E_OUT/$1-preview.png"
}
# Pixels that differ between pictures $1 and $2.
differing() { (compare -metric AE "$1" "$2" null: 2>&1 || true) | sed 's/ .*//'; }
# The window shows picture $2 (a file) in its preview, exactly: screenshot $1.
preview_shows() {
  window_shot "$1" && preview_of "$1" && [ "$(differing "$E2E_OUT/$1-preview.png" "$2")" = 0 ]
}
expect_preview() {
  wait_for_program "$3" preview_shows "$1" "$2" ||
    fail "$3: $(differing "$E2E_OUT/$1-preview.png" "$2") pixels differ"
}

# The kelvane-mix command line of the open Placement dialog, as a user copies it: Alt+L to the
# text, select all, copy; then the clipboard as another program reads it.
copied() { xclip -o -selection clipboard 2>/dev/null; }
copies_command() { [[ "$(copied)" == kelvane-mix* ]] && [ "$(copied)" != "${1:-}" ]; }
copy_command_line() {
  local before
  before=$(copied || true)
  focus "$DIALOG"
  xdotool key alt+l ctrl+a ctrl+c
  wait_for_program "the command line was not copied" copies_command "$before"
  LINE=$(copied)
}

# Picture > Placement... from the keyboard: Alt+P, then L. DIALOG: the dialog.
open_placement() {
  focus
  xdotool key alt+p
  wait_until "$DEADLINE" menu_open || fail "Alt+P did not open the Picture menu"
  xdotool key l
  DIALOG=$(wait_window "$DEADLINE" '^Placement$') || fail "no Placement dialog"
}

start_kelvane "$work"
file_menu 1
choose_file "Open AVI" "$work/source.avi"
file_menu 2
choose_file "Open PNG" "$work/logo.png"
expect_preview before "$work/plain.png" "the first frame as it is"
size_before=$(window_size)
# The picture's opaque top-left pixel, exactly as the file has it, below the frame.
[ "$(count_colour before "#00C8FF")" -gt 0 ] || fail "the picture is not shown below the frame"

open_placement
# Beside the window, not over the preview it drives.
eval "$(xdotool getwindowgeometry --shell "$WID" | sed 's/^/MAIN_/')"
eval "$(xdotool getwindowgeometry --shell "$DIALOG" | sed 's/^/DLG_/')"
[ $((DLG_X)) -ge $((MAIN_X + MAIN_WIDTH)) ] || [ $((DLG_Y)) -ge $((MAIN_Y + MAIN_HEIGHT)) ] ||
  [ $((DLG_X + DLG_WIDTH)) -le $((MAIN_X)) ] || [ $((DLG_Y + DLG_HEIGHT)) -le $((MAIN_Y)) ] ||
  fail "the Placement dialog covers the window"
focus "$DIALOG"
# The position box has the focus: three down to bottom right; then each field by its mnemonic.
xdotool key --delay 50 Down Down Down
xdotool key --delay 50 alt+x ctrl+a && xdotool type --delay 20 16
xdotool key --delay 50 alt+y ctrl+a && xdotool type --delay 20 16
xdotool key --delay 50 alt+t ctrl+a && xdotool type --delay 20 50
xdotool key --delay 50 alt+w Down Down Tab ctrl+a && xdotool type --delay 20 25
# While the dialog is open the preview shows where the picture goes, as it goes.
expect_preview following "$work/blended.png" "the preview did not follow the dialog"
copy_command_line
want="kelvane-mix -p $work/logo.png ${placement[*]} $work/source.avi"
[ "$LINE" = "$want" ] || fail "the dialog shows '$LINE', expected '$want'"
xdotool key Return
wait_window_gone '^Placement$' || fail "Enter did not close the Placement dialog"
# Closed, with Show on the frame off: the window as it was.
expect_preview closed "$work/plain.png" "the first frame as it is, after the dialog"
[ "$(window_size)" = "$size_before" ] || fail "the window is $(window_size) after the dialog, $size_before before"

# Show on the frame: the engine's blend of the first frame, exactly, and no picture below it.
focus
xdotool key alt+p
wait_until "$DEADLINE" menu_open || fail "Alt+P did not open the Picture menu"
xdotool key s
expect_preview on-frame "$work/blended.png" "Show on the frame does not show the engine's blend"
[ "$(differing "$work/blended.png" "$work/plain.png")" -gt 1000 ] || fail "the blend hardly differs from the frame"
window_shot on-frame-window
[ "$(count_colour on-frame-window "#00C8FF")" -eq 0 ] || fail "the picture is still shown below the frame"

# Mix: FFV1, typed into the compressor box, a key frame every 10 frames.
mix_into "$work/window.avi"
# FFV1 typed into the compressor box; to the key-frame box (the quality slider, which FFV1 does
# not honour, is skipped), check it, then its number.
ffv1_every_10() {
  xdotool type --delay 30 FFV1
  xdotool key --delay 50 Tab space Tab ctrl+a && xdotool type --delay 20 10
}
accept_compression ffv1_every_10
wait_until 300 mixed_into "$work/window.avi" || fail "the mix did not end with an audio track"
[ "$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_tag_string -of csv=p=0 "$work/window.avi")" = FFV1 ] ||
  fail "the output is not FFV1"

# The dialog now shows the mix as it was made; Esc closes it and nothing else.
open_placement
copy_command_line
want="kelvane-mix -p $work/logo.png ${placement[*]} -c FFV1 -k 10 -o $work/window.avi $work/source.avi"
[ "$LINE" = "$want" ] || fail "after the mix the dialog shows '$LINE', expected '$want'"
focus "$DIALOG"
xdotool key Escape
wait_window_gone '^Placement$' || fail "Esc did not close the Placement dialog"
kill -0 "$APP_PID" 2>/dev/null || fail "Esc in the Placement dialog ended the program"

# The command line, run as copied, makes the same file.
mv "$work/window.avi" "$work/from-window.avi"
(cd "$work" && PATH="$(dirname "$KELVANE_MIX"):$PATH" && eval "$LINE --progress none") >/dev/null ||
  fail "the copied command line failed"
cmp "$work/from-window.avi" "$work/window.avi" || fail "kelvane-mix with the dialog's command line wrote other bytes"

# And ffmpeg's overlay of the same scaled, faded picture, frame by frame, within one level.
ff -i "$work/source.avi" -i "$work/logo.png" -filter_complex \
  "[1:v]format=bgra,scale=80:-1:flags=lanczos,format=rgba,colorchannelmixer=aa=0.5[p];[0:v][p]overlay=main_w-overlay_w-16:main_h-overlay_h-16:format=rgb,format=rgb24" \
  "$work/reference-%02d.png"
ff -i "$work/from-window.avi" -pix_fmt rgb24 "$work/ours-%02d.png"
frames=0
for reference in "$work"/reference-*.png; do
  ours=${reference/reference-/ours-}
  [ -f "$ours" ] || fail "$(basename "$ours") missing"
  worst=$( (compare -metric PAE "$ours" "$reference" null: 2>&1 || true) | sed -n 's/.*(\(.*\)).*/\1/p')
  awk -v w="$worst" 'BEGIN { exit !(w != "" && w <= 1.5 / 255) }' || fail "$(basename "$ours") differs from ffmpeg's overlay by $worst"
  frames=$((frames + 1))
done
[ "$frames" -eq 20 ] || fail "$frames frames compared, expected 20"

keys Escape
expect_exit 2
echo PASS
