# Helpers of the container tests: those of the kelvane-mix tests, and sources made by ffmpeg in
# the containers people have, a few frames each. Expects KELVANE_MIX, FIXTURE_DIR and FRAME_DIFF.
source "$(dirname "${BASH_SOURCE[0]}")/../cli/lib.sh"
: "${FRAME_DIFF:?}"

# media_source NAME: the source of that name (made once per build tree), on standard output.
#   h264.mp4    H.264 + AAC                  prores.mov  ProRes 422 (10-bit) + PCM
#   vp9.mkv     VP9 + Opus                   mpeg2.ts    MPEG-2 + AC-3, starting at 1.4 s
#   phone.mp4   H.264 + AAC, 30 fps with every 4th and 5th frame left out (a variable rate),
#               coded 176 x 96 and turned 90 degrees for display, as phones record
#   hevc10.mp4  10-bit H.265 (BT.709 tags) + AAC
media_source() {
  local video="testsrc2=size=176x144:rate=25:duration=0.48"
  local audio="sine=frequency=440:sample_rate=48000:duration=0.48"
  case $1 in
    h264.mp4) fixture media-h264.mp4 -f lavfi -i "$video" -f lavfi -i "$audio" \
      -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 64k ;;
    prores.mov) fixture media-prores.mov -f lavfi -i "${video/176x144/160x128}" -f lavfi -i "$audio" \
      -c:v prores_ks -profile:v 2 -c:a pcm_s16le ;;
    vp9.mkv) fixture media-vp9.mkv -f lavfi -i "${video/176x144/144x112}" -f lavfi -i "$audio" \
      -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -c:a libopus ;;
    mpeg2.ts) fixture media-mpeg2.ts -f lavfi -i "$video" -f lavfi -i "$audio" \
      -c:v mpeg2video -q:v 3 -c:a ac3 ;;
    hevc10.mp4) fixture media-hevc10.mp4 -f lavfi -i "${video/176x144/192x108}" -f lavfi -i "$audio" \
      -c:v libx265 -preset ultrafast -x265-params log-level=error -pix_fmt yuv420p10le \
      -colorspace bt709 -color_primaries bt709 -color_trc bt709 -c:a aac ;;
    phone.mp4)
      # ffmpeg 5.1 writes a display rotation only when it copies a stream.
      local coded; coded=$(fixture media-phone-coded.mp4 -f lavfi -i "testsrc2=size=176x96:rate=30:duration=0.8" \
        -f lavfi -i "${audio/0.48/0.8}" -vf "select='lt(mod(n\,5)\,3)'" -fps_mode vfr \
        -c:v libx264 -preset ultrafast -c:a aac)
      fixture media-phone.mp4 -i "$coded" -c copy -metadata:s:v:0 rotate=90 ;;
    *) fail "no source $1" ;;
  esac
}

probe() {  # FILE STREAM ENTRY: one value
  ffprobe -v error -select_streams "$2" -show_entries "stream=$3" -of csv=p=0 "$1" | awk 'NR == 1' | tr -d ,
}

# The shown frames of FILE as packed RGB, every frame as it is stored (no rate conversion).
rgb_frames() { ff -i "$1" -map 0:v:0 -fps_mode passthrough -enc_time_base -1 -f rawvideo -pix_fmt rgb24 "$2"; }

# FILE: each packet's stream and time in seconds, in presentation order.
packet_times() {
  ffprobe -v error -show_entries packet=stream_index,pts_time -of csv=p=0 "$1" | sed 's/,$//' | grep . | sort -t, -k1,1n -k2,2g
}

# FILE: the first audio stream's packets one after another? Prints the step between their times
# (in microseconds) where every step is the same, else "uneven".
audio_step() {
  ffprobe -v error -select_streams a:0 -show_entries packet=pts_time -of csv=p=0 "$1" | sed "s/,$//" | grep . |
    awk '{ t[n++] = $1 } END { step = t[1] - t[0]
      for (i = 2; i < n; i++) { d = t[i] - t[i - 1] - step; if (d > 0.0005 || d < -0.0005) { print "uneven"; exit } }
      printf "%.0f\n", step * 1e6 }'
}

# FILE: each packet of the first audio stream as size and md5 of its data, in order.
audio_packets() {
  ffmpeg -nostdin -v error -i "$1" -map 0:a:0 -c copy -f framemd5 - | grep -v '^#' | awk -F', *' '{ print $5, $6 }'
}
