#!/usr/bin/env bash
# A video whose display matrix turns and flips its pictures is mixed as FFmpeg shows it: every
# quarter turn, with a horizontal or a vertical flip or neither, whole frames against FFmpeg's
# own autorotated decoding. A turn that is no quarter turn (which FFmpeg shows turned by the very
# angle, in a frame of the coded size) is shown turned by the nearest quarter turn (halfway, the
# one that keeps the frame's shape), and a note says so.
source "$(dirname "$0")/lib.sh"
: "${DISPLAY_MATRIX:?}"

# Coded 64 x 48, a picture whose every turn and mirror differ.
coded=$(fixture media-orientation.mp4 -f lavfi -i "testsrc2=size=64x48:rate=25" -frames:v 2 \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p)

# matrix DEGREES HFLIP VFLIP FILTERS NOTE: a source whose matrix turns its pictures by DEGREES
# clockwise (av_display_rotation_set's; ffprobe shows them negated), then flips them; FILTERS are
# FFmpeg's for what is shown ("auto": its own autorotation), NOTE the turns the note tells
# (stated; applied), where one is told.
cases=()
matrix() {
  local name=m${1}h${2}v$3
  "$DISPLAY_MATRIX" "$coded" "$name.mp4" "$1" "$2" "$3" || fail "$name: no matrix written"
  cases+=("$name|$4|$5")
}
# Every quarter turn, with either flip or neither, and both flips (a half turn more).
for degrees in 0 90 180 270; do
  for flips in "0 0" "1 0" "0 1"; do matrix "$degrees" $flips auto ""; done
done
matrix 90 1 1 auto ""
# Turns that are no quarter turn.
while IFS='|' read -r degrees hflip vflip filters note; do
  matrix "$degrees" "$hflip" "$vflip" "$filters" "$note"
done <<'CASES'
45|0|0|null|45 degrees clockwise; 0 degrees
-45|0|0|null|45 degrees counterclockwise; 0 degrees
30|0|0|null|30 degrees clockwise; 0 degrees
60|0|0|transpose=clock|60 degrees clockwise; 90 degrees clockwise
-60|0|0|transpose=cclock|60 degrees counterclockwise; 90 degrees counterclockwise
100|0|0|transpose=clock|100 degrees clockwise; 90 degrees clockwise
135|0|0|hflip,vflip|135 degrees clockwise; 180 degrees clockwise
-135|0|0|hflip,vflip|135 degrees counterclockwise; 180 degrees clockwise
45|1|0|hflip|45 degrees clockwise; 0 degrees
CASES

sources=()
for c in "${cases[@]}"; do sources+=("${c%%|*}.mp4"); done
"$KELVANE_MIX" --progress auto --format mkv -c ffv1 -o out "${sources[@]}" >"$WORK/out" 2>"$WORK/err" ||
  fail "kelvane-mix: $(cat "$WORK/err")"

for c in "${cases[@]}"; do
  IFS='|' read -r name filters note <<<"$c"
  out=out/$name.mkv
  if [ "$filters" = auto ]; then
    ff -i "$name.mp4" -vf format=bgr24 -f rawvideo -pix_fmt rgb24 "$name.want"
  else
    ff -autorotate 0 -i "$name.mp4" -vf "$filters,format=bgr24" -f rawvideo -pix_fmt rgb24 "$name.want"
  fi
  read -r width height < <(ffprobe -v error -show_entries stream=width,height -of csv=p=0 "$out" | tr , ' ')
  [ $((width * height * 3 * 2)) = "$(stat -c %s "$name.want")" ] ||
    fail "$name: the output is ${width}x$height, not the size FFmpeg shows"
  rgb_frames "$out" "$name.got"
  "$FRAME_DIFF" "$name.got" "$name.want" "$width" "$height" 1 >"$WORK/diff" ||
    fail "$name: the frames differ from FFmpeg's (${filters}): $(cat "$WORK/diff")"
  told=$(grep "note: $name.mp4 has a display matrix" "$WORK/out" || true)
  if [ -z "$note" ]; then
    [ -z "$told" ] || fail "$name: a note for a quarter turn: $told"
  else
    want="note: $name.mp4 has a display matrix that turns its picture by ${note%%; *}; the output is turned by ${note#*; }, the nearest quarter turn"
    [ "$told" = "$want" ] || fail "$name: the note is '$told', not '$want'"
  fi
  echo "ok: $name (${filters}) ${width}x$height${note:+, told: $note}"
done
echo PASS
