#!/usr/bin/env bash
# Makes the seeds of container_mix_fuzz in fuzz/corpus/container_mix/ (fuzz/corpus/README.md
# lists them): tiny clips of each container the tests make, a few frames of 32 × 24 each, and
# the hostile timings and tables the engine has met, each after the two bytes that choose the
# output and the streams (container_mix_fuzz.cpp). Run once; the seeds are kept in the tree.
#   usage: fuzz/seeds/make_container_seeds.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="$root/fuzz/corpus/container_mix"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

ff() { ffmpeg -v error -nostdin -y "$@"; }
video="testsrc2=size=32x24:rate=25"
tone="sine=frequency=440:sample_rate=8000"

ff -f lavfi -i "$video:duration=0.24" -f lavfi -i "$tone:duration=0.24" -c:v libx264 -preset ultrafast -bf 2 \
  -c:a aac -b:a 16k -fflags +bitexact "$work/h264_aac.mp4"
ff -f lavfi -i "$video:duration=0.2" -f lavfi -i "$tone:duration=0.2" -c:v mjpeg -q:v 20 -c:a pcm_s16le \
  -fflags +bitexact "$work/mjpeg_pcm.mov"
ff -f lavfi -i "$video:duration=0.2" -f lavfi -i "$tone:duration=0.2" -c:v libvpx-vp9 -deadline realtime \
  -cpu-used 8 -b:v 20k -c:a libopus -b:a 8k -fflags +bitexact "$work/vp9_opus.webm"
ff -f lavfi -i "$video:duration=0.24" -f lavfi -i "$tone:duration=0.24" -c:v mpeg2video -q:v 20 -c:a mp2 \
  -b:a 32k -fflags +bitexact "$work/mpeg2_mp2.ts"
ff -f lavfi -i "$video:duration=0.2" -f lavfi -i "$tone:duration=0.2" -c:v flv1 -q:v 20 -c:a pcm_s16le \
  -fflags +bitexact "$work/flv1_pcm.flv"
ff -f lavfi -i "$video:duration=0.2" -c:v mpeg4 -bf 2 -q:v 20 -fflags +bitexact "$work/mpeg4_bframes.mp4"
# The same recording twice, end to end: the clock starts again.
cat "$work/mpeg2_mp2.ts" "$work/mpeg2_mp2.ts" >"$work/joined_twice.ts"
# Timings: a start a part of a frame late (Matroska's milliseconds), a gap of 3 s (filled at a
# constant rate), a jump of 600 s (a joint).
ff -f lavfi -i "$video:duration=0.2" -f lavfi -i "$tone:duration=0.2" -vf "setpts=PTS+0.023/TB" -c:v mjpeg \
  -q:v 20 -c:a pcm_s16le -fflags +bitexact "$work/late_by_23ms.mkv"
ff -f lavfi -i "$video:duration=0.32" -vf "setpts='if(lt(N,4),N,N+75)/25/TB'" -fps_mode vfr -c:v mjpeg -q:v 20 \
  -fflags +bitexact "$work/gap_3s.mkv"
ff -f lavfi -i "$video:duration=0.32" -f lavfi -i "$tone:duration=0.32" \
  -vf "setpts='if(lt(N,4),PTS,PTS+600/TB)'" -af "asetpts='if(lt(PTS*TB,0.16),PTS,PTS+600/TB)'" -fps_mode vfr \
  -c:v mjpeg -q:v 20 -c:a pcm_s16le -fflags +bitexact "$work/jump_600s.mkv"
# Two video streams of different sizes.
ff -f lavfi -i "$video:duration=0.12" -f lavfi -i "testsrc=size=16x16:rate=25:duration=0.12" -map 0 -map 1 \
  -c:v mjpeg -q:v 20 -fflags +bitexact "$work/two_videos.mkv"

# MP4 tables patched: an edit list of N entries each the whole stream (it would replay it), one
# edit from a part of the stream in, and a time table that gives every frame the time 0. The
# index is after the data (ffmpeg's default), so that a longer box moves no chunk.
ff -f lavfi -i "$video:duration=0.24" -c:v libx264 -preset ultrafast -g 3 -fflags +bitexact "$work/plain.mp4"
edit_list() {  # ENTRIES DURATION MEDIA_TIME: the track's edit list made of ENTRIES such edits
  perl -0777 -e '
    my ($n, $duration, $from) = @ARGV; local $/; my $d = <STDIN>;
    my $moov = index($d, "moov") - 4; my $at = index($d, "elst", $moov) - 4;
    my $old = unpack("N", substr($d, $at, 4));
    my $new = pack("Na4NN", 16 + 12 * $n, "elst", 0, $n) . (pack("NNN", $duration, $from, 0x10000) x $n);
    for my $box ("moov", "trak", "edts") {
      my $p = index($d, $box, $moov) - 4;
      substr($d, $p, 4) = pack("N", unpack("N", substr($d, $p, 4)) + length($new) - $old);
    }
    substr($d, $at, $old) = $new; print $d;' "$@" <"$work/plain.mp4"
}
edit_list 40 240 0 >"$work/edit_list_replaying.mp4"
edit_list 1 160 1024 >"$work/edit_from_a_third_in.mp4"
perl -0777 -pe 's/(stts\0\0\0\0\0\0\0\x01....)..../$1\0\0\0\0/s or die' "$work/plain.mp4" >"$work/times_all_zero.mp4"

seed() {  # name, source file, two bytes as \xNN
  printf "$3" >"$out/$1"
  cat "$2" >>"$out/$1"
}
seed h264_aac.mp4 "$work/h264_aac.mp4" '\x00\x00'
seed mjpeg_pcm.mov "$work/mjpeg_pcm.mov" '\x01\x00'
seed vp9_opus.webm "$work/vp9_opus.webm" '\x01\x01'
seed mpeg2_mp2.ts "$work/mpeg2_mp2.ts" '\x03\x00'
seed flv1_pcm.flv "$work/flv1_pcm.flv" '\x00\x00'
seed mpeg4_bframes.mp4 "$work/mpeg4_bframes.mp4" '\x02\x02'
seed joined_twice.ts "$work/joined_twice.ts" '\x00\x00'
seed late_by_23ms.mkv "$work/late_by_23ms.mkv" '\x00\x00'
seed gap_3s.mkv "$work/gap_3s.mkv" '\x00\x00'
seed jump_600s.mkv "$work/jump_600s.mkv" '\x01\x00'
seed two_videos.mkv "$work/two_videos.mkv" '\x00\x04'
seed edit_list_replaying.mp4 "$work/edit_list_replaying.mp4" '\x00\x00'
seed edit_from_a_third_in.mp4 "$work/edit_from_a_third_in.mp4" '\x01\x00'
seed times_all_zero.mp4 "$work/times_all_zero.mp4" '\x00\x00'
ls -l "$out"
