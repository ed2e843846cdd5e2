#!/usr/bin/env bash
# Open main AVI shows the first frame at its own size; Open top PNG grows the window and shows
# the picture below the preview, with its transparent part left transparent.
source "$(dirname "$0")/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A lossless source whose first frame is magenta with a cyan 8 × 8 corner, and a picture that is
# yellow on its left half and transparent on its right half.
ffmpeg -nostdin -loglevel error -f lavfi -i "color=c=0xFF00FF:s=160x120:r=25" \
  -vf "drawbox=x=0:y=0:w=8:h=8:color=0x00FFFF:t=fill" -frames:v 5 -c:v huffyuv "$work/source.avi"
ffmpeg -nostdin -loglevel error -f lavfi -i "color=c=0xFFFF00:s=64x32,format=rgba" \
  -vf "geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='if(lt(X,32),255,0)'" -frames:v 1 "$work/logo.png"

start_kelvane "$work"
before=$(window_size)
file_menu 1
choose_file "Open AVI" "$work/source.avi"
sleep 0.5
window_shot preview-source
magenta=$(count_colour preview-source "#FF00FF")
cyan=$(count_colour preview-source "#00FFFF")
[ "$magenta" -eq $((160 * 120 - 64)) ] || fail "magenta pixels: $magenta, expected $((160 * 120 - 64))"
[ "$cyan" -eq 64 ] || fail "cyan pixels: $cyan, expected 64"

file_menu 2
choose_file "Open PNG" "$work/logo.png"
sleep 0.5
window_shot preview-overlay
after=$(window_size)
yellow=$(count_colour preview-overlay "#FFFF00")
[ "$yellow" -eq $((32 * 32)) ] || fail "yellow pixels: $yellow, expected $((32 * 32)) (the transparent half must not show)"
[ "${after#*x}" -ge $(( ${before#*x} > 0 ? 120 + 32 : 0 )) ] || fail "window $after does not hold both pictures"
[ "$(count_colour preview-overlay "#000000")" -lt 2000 ] || fail "black where the picture is transparent"
keys Escape
expect_exit 2
echo PASS
