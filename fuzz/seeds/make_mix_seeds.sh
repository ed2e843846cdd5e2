#!/usr/bin/env bash
# Makes the seeds of mix_fuzz in fuzz/corpus/mix/ (fuzz/corpus/README.md lists them): tiny clips
# made by the ffmpeg CLI, the hand-made layouts and the OpenDML file of mix_seed_maker, and the
# AVI reader's seeds, each after the six bytes that choose the compressor and the placement
# (mix_fuzz.cpp). Run once; the seeds are kept in the tree. Needs scripts/fuzz's build-fuzz/.
#   usage: fuzz/seeds/make_mix_seeds.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$root/build-fuzz"
out="$root/fuzz/corpus/mix"
cmake --build "$build" -j2 --target mix_seed_maker >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

clip() {  # name, ffmpeg arguments after the inputs...
  local name=$1
  shift
  ffmpeg -v error -nostdin -y "$@" -fflags +bitexact "$work/$name.avi"
}
video() { echo -f lavfi -i "testsrc=size=$1:rate=10"; }
tone() { echo -f lavfi -i "sine=frequency=440:sample_rate=$1"; }

# A palette of its own for every frame: ffmpeg writes "00pc" chunks between the frames.
clip pal8_palette_changes $(video 16x16) -frames:v 4 \
  -vf "split[a][b];[a]palettegen=stats_mode=single:max_colors=16[p];[b][p]paletteuse=new=1" -c:v rawvideo -pix_fmt pal8
# Xvid's packed B-frames: a sample with a reference picture and a B-frame, then a placeholder.
clip xvid_packed_bframes $(video 16x16) -frames:v 10 -c:v libxvid -g 6 -bf 2
# B-frames in decoding order, with variable-rate MP3 (one frame a chunk, dwSampleSize 0).
clip mpeg4_bframes_mp3_vbr $(video 16x16) $(tone 22050) -t 1 -c:v mpeg4 -g 6 -bf 2 -c:a libmp3lame -q:a 6
clip h264_bframes $(video 16x16) -frames:v 8 -c:v libx264 -g 4 -bf 2 -preset ultrafast
# Uncompressed 16 and 32 bits with ADPCM (blocks of several samples), 24 bits with PCM: a real
# 2-second clip.
clip raw16_adpcm_ms $(video 8x8) $(tone 8000) -t 0.5 -c:v rawvideo -pix_fmt rgb555le -c:a adpcm_ms
clip raw32_adpcm_ima $(video 8x8) $(tone 8000) -t 0.5 -c:v rawvideo -pix_fmt bgra -c:a adpcm_ima_wav
clip raw24_pcm_2s $(video 16x16) $(tone 8000) -t 2 -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le -ac 1
clip huffyuv_rgb $(video 8x8) -frames:v 3 -c:v huffyuv -pix_fmt rgb24
"$build/fuzz/mix_seed_maker" "$work"

# The six bytes before each file: compressor, anchor, margin x, margin y, opacity, width.
seed() {  # name, source file, six bytes as \xNN
  printf "$3" >"$out/$1"
  cat "$2" >>"$out/$1"
}
seed pal8_palette_changes.avi "$work/pal8_palette_changes.avi" '\x00\x01\x02\xfe\x50\x00'
seed xvid_packed_bframes.avi "$work/xvid_packed_bframes.avi" '\x03\x04\xfd\x03\x64\x0a'
seed mpeg4_bframes_mp3_vbr.avi "$work/mpeg4_bframes_mp3_vbr.avi" '\x04\x02\x00\x00\x32\x96'
seed h264_bframes.avi "$work/h264_bframes.avi" '\x02\x03\x01\x01\x64\x00'
seed raw16_adpcm_ms.avi "$work/raw16_adpcm_ms.avi" '\x01\x00\xfc\xfc\x64\x00'
seed raw32_adpcm_ima.avi "$work/raw32_adpcm_ima.avi" '\x02\x04\x00\x00\x00\xe4'
seed raw24_pcm_2s.avi "$work/raw24_pcm_2s.avi" '\x03\x00\x00\x00\x64\x00'
seed huffyuv_rgb.avi "$work/huffyuv_rgb.avi" '\x00\x03\x05\x05\x1e\x03'
seed rle8_palette_change.avi "$work/rle8_palette_change.avi" '\x01\x02\x03\x00\x4b\x00'
seed rle4.avi "$work/rle4.avi" '\x02\x01\xf0\x10\x64\x0c'
seed raw_1bit.avi "$work/raw_1bit.avi" '\x00\x00\x07\x07\x64\x00'
seed raw_4bit_pcm.avi "$work/raw_4bit_pcm.avi" '\x04\x04\x00\x00\x5a\x00'
seed opendml_planned_pcm.avi "$work/opendml_planned_pcm.avi" '\x01\x03\x00\x00\x64\x00'
# The reader's seeds, each with other choices.
n=0
for file in "$root"/fuzz/corpus/avi/*.avi; do
  seed "reader_$(basename "$file")" "$file" "\\x$(printf %02x $n)\\x$(printf %02x $n)\\x01\\xff\\x46\\x00"
  n=$((n + 1))
done
ls -l "$out"
