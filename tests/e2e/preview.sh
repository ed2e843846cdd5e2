#!/usr/bin/env bash
# Open main AVI shows the first frame at its own size; Open top PNG grows the window and shows
# the picture below the preview, with its transparent part left transparent.
source "$(dirname "$0")/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A lossless source whose first frame is magenta with a cyan 8 × 8 corner, and a picture that is
# yellow on its left half and transparent on its right half.
corner_source "$work/source.avi" 160x120 -frames:v 5
ff -f lavfi -i "color=s=64x32,format=rgba" \
  -vf "geq=r=255:g=255:b=0:a='if(lt(X,32),255,0)'" -frames:v 1 "$work/logo.png"

# Takes screenshot $1 of the window until it has $3 pixels of colour $2 (the window may still
# be drawing): false when it never does.
shows() {
  window_shot "$1"
  [ "$(count_colour "$1" "$2")" -eq "$3" ]
}

start_kelvane "$work"
before=$(window_size)
file_menu 1
choose_file "Open AVI" "$work/source.avi"
wait_until "$DEADLINE" shows preview-source "#FF00FF" $((160 * 120 - 64)) || true
magenta=$(count_colour preview-source "#FF00FF")
cyan=$(count_colour preview-source "#00FFFF")
[ "$magenta" -eq $((160 * 120 - 64)) ] || fail "magenta pixels: $magenta, expected $((160 * 120 - 64))"
[ "$cyan" -eq 64 ] || fail "cyan pixels: $cyan, expected 64"

file_menu 2
choose_file "Open PNG" "$work/logo.png"
wait_until "$DEADLINE" shows preview-overlay "#FFFF00" $((32 * 32)) || true
after=$(window_size)
yellow=$(count_colour preview-overlay "#FFFF00")
[ "$yellow" -eq $((32 * 32)) ] || fail "yellow pixels: $yellow, expected $((32 * 32)) (the transparent half must not show)"
[ "${after#*x}" -ge $((120 + 32 + 48)) ] || fail "window $after ($before before) does not hold both pictures"
[ "$(count_colour preview-overlay "#000000")" -lt 2000 ] || fail "black where the picture is transparent"
keys Escape
expect_exit 2
echo PASS
