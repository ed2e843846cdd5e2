#!/usr/bin/env bash
# A kelvane-mix output plays through in readers that share no code with FFmpeg: GStreamer's
# avidemux reading it from a pipe (it cannot seek, so it stalls on a file whose audio lies after
# all the video) delivers every video chunk and all the audio, and mplayer's own demuxer finds
# nothing to say about its interleaving. The window writes the same bytes (its path runs the same
# engine; the engine tests compare the two), so this judges both.
source "$(dirname "$0")/lib.sh"

src=$(fixture_source players.avi 250)  # ten seconds: far more audio than a pipe's buffers
expect_rc 0 "$KELVANE_MIX" --progress none -p "$(logo)" -c MJPG -o out.avi "$src"
check_output out.avi 250

# The streams' chunks as ffmpeg demuxes them, back to back: what a demuxer must deliver.
ff -i out.avi -map 0:v -c copy -f data video.want
ff -i "$src" -map 0:a -c copy -f data audio.want

timeout 120 sh -c "cat out.avi | gst-launch-1.0 -q fdsrc fd=0 ! avidemux name=d \
  d.video_0 ! queue ! filesink location=video.got  d.audio_0 ! queue ! filesink location=audio.got" ||
  fail "GStreamer did not play the output from a pipe to its end"
cmp -s video.want video.got || fail "GStreamer from a pipe: the video differs ($(stat -c %s video.got) of $(stat -c %s video.want) bytes)"
cmp -s audio.want audio.got || fail "GStreamer from a pipe: the audio differs ($(stat -c %s audio.got) of $(stat -c %s audio.want) bytes)"

mplayer -msglevel all=4 -vo null -ao null -benchmark -nocache out.avi >mplayer.log 2>&1 || true
grep -q "VIDEO:" mplayer.log || fail "mplayer did not read the output: $(tail -5 mplayer.log)"
if grep -E "NON-INTERLEAVED|Badly interleaved" mplayer.log; then fail "mplayer finds the output badly interleaved"; fi

# The audio lies among the frames of its time: its first chunk comes before the second frame.
first_audio=$(ffprobe -v error -select_streams a:0 -show_entries packet=pos -of csv=p=0 out.avi | sed -n 1p)
second_frame=$(ffprobe -v error -select_streams v:0 -show_entries packet=pos -of csv=p=0 out.avi | sed -n 2p)
[ "$first_audio" -lt "$second_frame" ] || fail "the first audio chunk (at $first_audio) lies after the second frame ($second_frame)"
echo PASS
