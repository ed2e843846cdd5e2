#!/usr/bin/env bash
# Without a display the program says so in one line, with how to start it in a virtual one, and
# ends with its own exit code (3), not with the toolkit's abort.
set -uo pipefail
: "${KELVANE:?}"
fail() { echo "FAIL: $*" >&2; exit 1; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT

# No display at all, and a display named that nothing serves.
for display in "" ":4242"; do
  [ -z "$display" ] || [ ! -e "/tmp/.X11-unix/X${display#:}" ] || fail "display $display exists here"
  if [ -z "$display" ]; then
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$KELVANE" >"$out" 2>&1
  else
    env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY="$display" "$KELVANE" >"$out" 2>&1
  fi
  code=$?
  [ "$code" -eq 3 ] || fail "DISPLAY='$display': exit code $code, expected 3; it said: $(cat "$out")"
  [ "$(wc -l <"$out")" -eq 1 ] || fail "DISPLAY='$display': not one line: $(cat "$out")"
  grep -q "no display" "$out" || fail "DISPLAY='$display': does not say there is no display: $(cat "$out")"
  grep -q "xvfb-run -a" "$out" || fail "DISPLAY='$display': does not say how to start it in a virtual display: $(cat "$out")"
  echo "DISPLAY='$display': $(cat "$out")"
done
echo PASS
