# Helpers of the kelvane-mix shell tests. Expects KELVANE_MIX (the binary) and FIXTURE_DIR.
set -euo pipefail
: "${KELVANE_MIX:?}" "${FIXTURE_DIR:?}"
unset DISPLAY WAYLAND_DISPLAY  # the command line needs no display
mkdir -p "$FIXTURE_DIR"
TOP=$(mktemp -d)
trap 'rm -rf "$TOP"' EXIT
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then  # Qt wants one; this one goes with the rest
  export XDG_RUNTIME_DIR=$TOP/xdg
  mkdir -m 700 "$XDG_RUNTIME_DIR"
fi
WORK=$TOP/log  # what the commands said
mkdir -p "$WORK" "$TOP/run"
cd "$TOP/run"

fail() { echo "FAIL: $*" >&2; exit 1; }
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

# fixture NAME FFMPEG-ARGS...: made once per build tree (under a lock), then shared.
fixture() {
  local name=$1; shift
  local path="$FIXTURE_DIR/cli-$name"
  (
    flock 9
    if [ ! -s "$path" ]; then
      ff "$@" "$path.part.${path##*.}" && mv "$path.part.${path##*.}" "$path"
    fi
  ) 9>"$FIXTURE_DIR/.cli-lock"
  echo "$path"
}

# A small source with sound: fixture_source NAME FRAMES [SIZE]
fixture_source() {
  fixture "$1" -f lavfi -i "testsrc2=size=${3:-160x120}:rate=25" -f lavfi -i "sine=frequency=440:sample_rate=22050" \
    -frames:v "$2" -t "$(awk -v f="$2" 'BEGIN { printf "%.2f", f / 25 }')" -c:v mjpeg -q:v 3 -c:a pcm_s16le
}

logo() {
  fixture logo.png -f lavfi -i "color=c=0xE07020:s=40x30,format=rgba" \
    -vf "geq=r='r(X,Y)':g='g(X,Y)+X*3':b='b(X,Y)':a='255*min(1,min(min(X,39-X),min(Y,29-Y))/8)'" -frames:v 1
}

frames_of() {
  ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$1"
}

# check_output FILE FRAMES: every frame decodes, the PCM audio is there.
check_output() {
  [ -s "$1" ] || fail "$1 is missing"
  local n; n=$(frames_of "$1")
  [ "$n" = "$2" ] || fail "$1 has $n frames, not $2"
  ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 "$1" | grep -q pcm_s16le ||
    fail "$1 has no PCM audio"
  ff -v error -i "$1" -f null - 2>"$WORK/decode.log" || fail "$1 does not decode"
  [ ! -s "$WORK/decode.log" ] || fail "$1 decodes with errors: $(cat "$WORK/decode.log")"
}

# expect_rc WANT CMD...: runs CMD, keeps its stderr in $WORK/err and stdout in $WORK/out.
expect_rc() {
  local want=$1; shift
  local rc=0
  "$@" >"$WORK/out" 2>"$WORK/err" || rc=$?
  [ "$rc" = "$want" ] || { cat "$WORK/err" >&2; fail "$* exited with $rc, not $want"; }
}

no_leftovers() {  # FOLDER: no temporary file of ours
  local left; left=$(find "$1" -name '*.kelvane-part' | head -1)
  [ -z "$left" ] || fail "temporary file left: $left"
}

# as_nobody ARGS...: kelvane-mix ARGS as another user, nobody, where this runs as root (root reads
# every file); as this user otherwise. Nobody may not be able to enter the checkout or the build
# tree (a clone in a private folder, /root): the program and the sanitizers' suppression files
# it is told of are copies in a folder nobody can read. The caller makes the files of the case
# readable to nobody.
as_nobody() {
  if [ "$(id -u)" != 0 ]; then
    "$KELVANE_MIX" "$@"
    return
  fi
  local dir=$TOP/nobody var options=() value
  if [ ! -d "$dir" ]; then
    mkdir -p "$dir"
    cp "$KELVANE_MIX" "$dir/kelvane-mix"
    chmod 755 "$TOP" "$dir"
  fi
  for var in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS; do
    value=${!var:-}
    if [[ "$value" =~ (^|:)suppressions=([^:]*) ]]; then
      cp "${BASH_REMATCH[2]}" "$dir/$var.supp"
      chmod 644 "$dir/$var.supp"
      value=${value/suppressions=${BASH_REMATCH[2]}/suppressions=$dir/$var.supp}
    fi
    [ -z "$value" ] || options+=("$var=$value")
  done
  env "${options[@]}" setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$dir/kelvane-mix" "$@"
}
