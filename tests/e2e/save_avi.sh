#!/usr/bin/env bash
# The Save AVI step as a user meets it: a folder the user may not write to is told at once, with
# the system's reason, before the compression dialog, and nothing is written there; a name typed
# without an extension is written as an AVI, ".avi" added.
source "$(dirname "$0")/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir "$work/out" "$work/locked"
chmod 777 "$work/out"
chmod 555 "$work/locked"

ff -f lavfi -i "testsrc2=size=160x120:rate=25" -f lavfi -i "sine=frequency=440:sample_rate=22050" \
  -t 0.4 -c:v mjpeg -c:a pcm_s16le "$work/source.avi"
chmod 644 "$work/source.avi"

# Root may write into any folder: then the window runs as nobody, from copies it can read of what
# it needs (the program, the display's key, the sanitizers' suppression lists).
if [ "$(id -u)" = 0 ]; then
  install -m 755 "$KELVANE" "$work/kelvane"
  KELVANE=$work/kelvane
  install -m 644 "$XAUTHORITY" "$work/xauthority"
  install -d -m 700 -o nobody "$work/runtime"
  for var in ASAN_OPTIONS LSAN_OPTIONS TSAN_OPTIONS UBSAN_OPTIONS; do
    [[ "${!var:-}" =~ suppressions=([^:]+) ]] || continue
    install -m 644 "${BASH_REMATCH[1]}" "$work/$var.supp"
    export "$var=${!var//${BASH_REMATCH[1]}/$work/$var.supp}"
  done
  RUN_AS=(setpriv --reuid=nobody --regid=nogroup --clear-groups --
          env "XAUTHORITY=$work/xauthority" "XDG_RUNTIME_DIR=$work/runtime" "HOME=$work/out")
fi


start_kelvane "$work"
file_menu 1
choose_file "Open AVI" "$work/source.avi"

# Into the folder that takes no file: the box (its text is the mix tests' to check) comes before
# the compression dialog ever does.
mix_into "$work/locked/blocked"
box=$(wait_window "$DEADLINE" '^Kelvane$' DIALOG) || fail "no message box for the locked folder"
no_window '^Video Compression$' || fail "the compression dialog was shown for a folder that takes no file"
drawn() {
  local light
  light=$(xwd -id "$1" -silent 2>/dev/null | convert xwd:- -colorspace Gray -format '%[fx:mean]' info: 2>/dev/null) || return 1
  awk -v l="$light" 'BEGIN { exit !(l > 0.5) }'
}
# (Of the box itself: the root window's picture of a window of another depth is undefined.)
wait_until "$DEADLINE" drawn "$box" && xwd -id "$box" -silent | convert xwd:- "png:$E2E_OUT/locked-folder.png"
focus "$box"
xdotool key Return
wait_window_gone '^Kelvane$' DIALOG || fail "the message box stayed"
[ -z "$(ls -A "$work/locked")" ] || fail "something was written into the locked folder: $(ls -A "$work/locked")"

# A name without an extension: written as out-win.avi, sound and all.
mix_into "$work/out/out-win"
accept_compression
wait_until 300 mixed_into "$work/out/out-win.avi" ||
  fail "no out-win.avi with an audio track (the folder holds: $(ls -A "$work/out"))"
[ ! -e "$work/out/out-win" ] || fail "a file named out-win was written too"

keys Escape
expect_exit 2
echo PASS
