# Helpers for end-to-end tests of the real binary under Xvfb, driven with xdotool.
# Expects KELVANE (the binary), X11_CLOSE (the close-box helper) and E2E_OUT (screenshots).
set -euo pipefail
: "${KELVANE:?}" "${E2E_OUT:?}"
mkdir -p "$E2E_OUT"
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
unset QT_QPA_PLATFORM

fail() { echo "FAIL: $*" >&2; exit 1; }

# Starts Kelvane (in folder $1, default the current one) and waits for its window: APP_PID, WID.
start_kelvane() {
  local dir=${1:-.}
  (cd "$dir" && exec "$KELVANE") &
  APP_PID=$!
  WID=$(wait_window 30 '^kelvane$') || fail "no window appeared"
  sleep 0.3
}

focus() { xdotool windowfocus --sync "${1:-$WID}"; }

# Presses keys in the main window.
keys() { focus; xdotool key --delay 50 "$@"; }

# Clicks at (x, y) within the window.
click_at() { xdotool mousemove --window "$WID" "$1" "$2" click 1; sleep 0.3; }

# Waits (up to $1 seconds) for a window whose name matches $2; prints its id. Searches again
# and again rather than with --sync: a window that goes away while xdotool looks at it (a
# dialog just closed) ends a search with an X error.
wait_window() {
  local end=$((SECONDS + $1)) id
  while [ "$SECONDS" -lt "$end" ]; do
    id=$(xdotool search --onlyvisible --name "$2" 2>/dev/null | head -1) || true
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.2
  done
  return 1
}

# Screenshot of the whole screen to $E2E_OUT/$1.png.
screenshot() { xwd -root -silent | convert xwd:- "png:$E2E_OUT/$1.png"; }

# Screenshot of the main window only.
window_shot() {
  eval "$(xdotool getwindowgeometry --shell "$WID")"
  xwd -root -silent | convert xwd:- -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "png:$E2E_OUT/$1.png"
}

# Waits for the program to end and checks its exit code.
expect_exit() {
  local want=$1 waited=0
  while kill -0 "$APP_PID" 2>/dev/null; do
    sleep 0.2
    waited=$((waited + 1))
    [ "$waited" -lt 100 ] || { kill -9 "$APP_PID"; fail "the program did not end"; }
  done
  local code=0
  wait "$APP_PID" || code=$?
  [ "$code" -eq "$want" ] || fail "exit code $code, expected $want"
}

# Opens the File menu with the mouse and picks its n-th item (1: Open main AVI, 2: Open top PNG,
# 3: Mix, 4: Stop, 5: Exit) with the arrow keys, as a keyboard user would once the menu is open.
file_menu() {
  click_at 20 10
  local i
  for ((i = 0; i < $1; i++)); do xdotool key Down; done
  xdotool key Return
}

# In the file dialog titled $1, types the path $2 and presses Enter.
choose_file() {
  local dialog
  dialog=$(wait_window 20 "^$1\$") || fail "no '$1' dialog"
  xdotool windowfocus --sync "$dialog"
  sleep 0.3
  xdotool type --delay 10 "$2"
  xdotool key Return
  sleep 0.5
}

# Pixels of the main window's screenshot $1 (a name in $E2E_OUT) that have exactly colour $2.
count_colour() {
  convert "$E2E_OUT/$1.png" -alpha set -transparent "$2" -alpha extract -format '%[fx:round((1-mean)*w*h)]' info:
}

window_size() { eval "$(xdotool getwindowgeometry --shell "$WID")"; echo "${WIDTH}x${HEIGHT}"; }
