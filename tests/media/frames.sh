#!/usr/bin/env bash
# Every frame of the videos people have, mixed into AVI, MKV and MP4 with a lossless compressor,
# against FFmpeg's own overlay of the same frames: its decoding (its display rotation, its colour
# conversion by the stream's tags), its constant-rate conversion for AVI (the fps filter) and its
# straight-alpha RGB blend. The times of MKV and MP4 outputs are those FFmpeg's stream copy into
# the same container keeps, and the first audio stream's packets are the source's, byte for byte.
source "$(dirname "$0")/lib.sh"

logo=$(logo)
# A corner and margins of their own: a picture put at the wrong place, or on the frame before it
# is turned upright, misses the reference's.
place=(--position bottom-right --margin 4,6)
overlay="overlay=W-w-4:H-h-6:format=rgb"
# FFmpeg decodes into 24-bit BGR first, as the mix does: swscale rounds 10-bit pictures into each
# 8-bit RGB layout a little differently (up to 10 levels between rgb24 and bgr24).
decode="format=bgr24"

# source|container|compressor|what happens: ok, or the refusal after "kelvane-mix: SOURCE: "
while IFS='|' read -r name container codec expect; do
  [ -n "$name" ] || continue
  src=$(media_source "$name")
  base=${name%.*}
  case=$base-$container
  out=$case.$container
  rc=0 progress=auto  # notes on standard output
  [ "$expect" = ok ] || progress=none
  "$KELVANE_MIX" --progress $progress -p "$logo" "${place[@]}" -c "$codec" -o "$out" "$src" >"$WORK/out" 2>"$WORK/err" || rc=$?
  if [ "$expect" != ok ]; then
    [ "$rc" = 1 ] || fail "$case: exit status $rc, not 1: $(cat "$WORK/err")"
    [ "$(wc -l <"$WORK/err")" = 1 ] || fail "$case: not one line on standard error: $(cat "$WORK/err")"
    grep -qE "^kelvane-mix: $src: $expect\$" "$WORK/err" || fail "$case: $(cat "$WORK/err")"
    [ ! -e "$out" ] || fail "$case: an output was left"
    no_leftovers .
    continue
  fi
  [ "$rc" = 0 ] || fail "$case: exit status $rc: $(cat "$WORK/err")"
  ! grep -q "warning:" "$WORK/err" || fail "$case: $(cat "$WORK/err")"
  read -r width height rate < <(ffprobe -v error -select_streams v:0 -show_entries stream=width,height,avg_frame_rate \
    -of csv=p=0 "$out" | awk 'NR == 1' | tr , ' ')
  # What the source gives, once for all its outputs.
  if [ ! -e "$base.facts" ]; then
    ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=avg_frame_rate,nb_read_frames \
      -of csv=p=0 "$src" | awk 'NR == 1' | tr , ' ' >"$base.facts"
    audio_packets "$src" >"$base.audio"
    [ -s "$base.audio" ] || fail "$name has no audio packets"
  fi
  read -r source_rate source_frames <"$base.facts"

  # The frames, and their number.
  if [ "$container" = avi ]; then
    [ "$rate" = "$source_rate" ] || fail "$case: rate $rate, not the source's average $source_rate"
    want=$base.cfr
    [ -e "$want" ] || ff -i "$src" -i "$logo" -filter_complex "[0:v]$decode,fps=$rate[s];[s][1:v]$overlay" \
      -fps_mode passthrough -f rawvideo -pix_fmt rgb24 "$want"
  else
    want=$base.vfr
    [ -e "$want" ] || ff -i "$src" -i "$logo" -filter_complex "[0:v]$decode[s];[s][1:v]$overlay" -enc_time_base -1 \
      -fps_mode passthrough -f rawvideo -pix_fmt rgb24 "$want"
  fi
  rgb_frames "$out" "$case.got"
  "$FRAME_DIFF" "$case.got" "$want" "$width" "$height" 1 >"$WORK/diff" ||
    fail "$case: the frames differ from FFmpeg's overlay (${width}x$height): $(cat "$WORK/diff")"
  frames=$(sed -E 's/^frames: ([0-9]+).*/\1/' "$WORK/diff")

  if [ "$container" = avi ]; then
    # Frames repeated or left out at the constant rate are told, and add up.
    repeated=0 dropped=0
    if note=$(grep -E "note: .* at the output's constant rate [0-9]+ were repeated and [0-9]+ left out" "$WORK/out"); then
      read -r repeated dropped < <(sed -E 's/.* rate ([0-9]+) were repeated and ([0-9]+) left out.*/\1 \2/' <<<"$note")
    fi
    [ "$frames" = $((source_frames + repeated - dropped)) ] ||
      fail "$case: $frames frames from $source_frames, $repeated repeated and $dropped left out ($(cat "$WORK/out"))"
    # The audio packets follow one another, each after the one before by its own length (the
    # source's second packet's: the first may be shortened).
    step=$(audio_step "$out")
    want_step=$(ffprobe -v error -select_streams a:0 -show_entries packet=duration_time -of csv=p=0 "$src" |
      sed "s/,$//" | grep . | awk 'NR == 2 { printf "%.0f\n", $1 * 1e6 }')
    [ "$step" = "$want_step" ] || fail "$case: the audio packets come every $step µs, not every $want_step µs"
  else
    # The times: those FFmpeg's stream copy keeps, in the same container (variable rates too).
    ff -i "$src" -map 0:v:0 -map 0:a:0 -c copy "copy-$out"
    packet_times "$out" >"$case.times"
    packet_times "copy-$out" >"$case.times-want"
    grep -q '^0,' "$case.times" && grep -q '^1,' "$case.times" || fail "$case: packets missing: $(head -3 "$case.times")"
    cmp -s "$case.times" "$case.times-want" ||
      fail "$case: the times differ from a stream copy's: $(diff "$case.times" "$case.times-want" | head -6 | tr '\n' ' ')"
  fi

  # The first audio stream, packet for packet.
  audio_packets "$out" >"$case.audio"
  cmp -s "$case.audio" "$base.audio" ||
    fail "$case: the audio packets differ ($(wc -l <"$case.audio") against $(wc -l <"$base.audio"))"
  echo "ok: $case, $frames frames ${width}x$height, $(wc -l <"$case.audio") audio packets"
done <<'CASES'
h264.mp4|avi|FFV1|ok
h264.mp4|mkv|FFV1|ok
h264.mp4|mp4|PNG|ok
prores.mov|avi|FFV1|ok
prores.mov|mkv|FFV1|ok
prores.mov|mp4|PNG|MP4 cannot hold pcm_s16le audio \(AVI, MKV and MOV can\)
vp9.mkv|avi|FFV1|AVI cannot hold opus audio \(MKV, MP4, MOV and WebM can\)
vp9.mkv|mkv|FFV1|ok
vp9.mkv|mp4|PNG|ok
mpeg2.ts|avi|FFV1|ok
mpeg2.ts|mkv|FFV1|ok
mpeg2.ts|mp4|PNG|ok
phone.mp4|avi|FFV1|ok
phone.mp4|mkv|FFV1|ok
phone.mp4|mp4|PNG|ok
hevc10.mp4|avi|FFV1|ok
hevc10.mp4|mkv|FFV1|ok
hevc10.mp4|mp4|PNG|ok
CASES

# The phone video is shown upright, with a variable rate that the times kept (and AVI's
# constant rate changed).
[ "$(probe phone-mp4.mp4 v:0 width)x$(probe phone-mp4.mp4 v:0 height)" = 96x176 ] || fail "the phone video is not upright"
if ffprobe -v error -show_streams phone-mp4.mp4 | grep -qi rotation; then fail "the upright output still carries a rotation"; fi
[ "$(packet_times phone-mp4.mp4 | awk -F, '$1 == 0 { if (n++) printf "%.3f\n", $2 - last; last = $2 }' | sort -u | wc -l)" -gt 1 ] ||
  fail "the phone video's variable rate was not kept"
echo PASS
