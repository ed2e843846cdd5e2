#!/usr/bin/env bash
# The window's process ignores SIGXFSZ, as kelvane-mix does: a mix written past the file size
# limit (ulimit -f) then fails with EFBIG, "file too large", and is told, instead of the program
# dying of the signal with its output half written. Qt's offscreen platform: no display needed.
set -uo pipefail
: "${KELVANE:?}"
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$work}

# Started with the signal's default action, whatever this shell was given.
(cd "$work" && ulimit -f 1024 && exec env --default-signal=XFSZ QT_QPA_PLATFORM=offscreen "$KELVANE") >"$work/said" 2>&1 &
pid=$!
# SIGXFSZ is 25: bit 24 of the mask of ignored signals. Set at start-up, before the window.
ignores_xfsz() {
  local mask
  mask=$(sed -n 's/^SigIgn:\t*//p' "/proc/$pid/status" 2>/dev/null) || return 1
  [ -n "$mask" ] && (( (16#$mask >> 24) & 1 ))
}
end=$((SECONDS + 60))
until ignores_xfsz; do
  kill -0 "$pid" 2>/dev/null || fail "the program ended: $(cat "$work/said")"
  [ "$SECONDS" -lt "$end" ] || fail "the program does not ignore SIGXFSZ ($(grep SigIgn "/proc/$pid/status"))"
  sleep 0.1
done
kill -TERM "$pid"
wait "$pid" 2>/dev/null
echo PASS
