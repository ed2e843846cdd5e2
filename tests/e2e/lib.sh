# Helpers for end-to-end tests of the real binary under Xvfb, driven with xdotool.
# Expects KELVANE (the binary), X11_CLOSE (the close-box helper) and E2E_OUT (screenshots).
# Every step waits for the window or the state it needs, up to a generous deadline, never for a
# fixed time: the machine may be busy with other work.
set -euo pipefail
: "${KELVANE:?}" "${E2E_OUT:?}"
mkdir -p "$E2E_OUT"
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
unset QT_QPA_PLATFORM

# Seconds a step may take before the test gives up on it.
DEADLINE=${E2E_DEADLINE:-90}

fail() { echo "FAIL: $*" >&2; exit 1; }

# The ffmpeg CLI, quiet but for errors, for making fixtures and references.
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

# Runs "$@" again and again until it succeeds, for up to $1 seconds; false when it never did.
wait_until() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}

# Succeeds when "$@" fails (its output dropped).
not() { ! "$@" >/dev/null 2>&1; }

# The visible windows of the running program whose name matches $1, one id a line; with "all" as
# $2 also those it has made and not shown, or no longer shows. A window that goes away while
# xdotool looks through the tree ends that search with an X error: the search is made again, so
# that an empty answer means there is none (a wait for a window to go must not end on a search
# that broke off). Fails (2) when no search gets through.
program_windows() {
  local shown=(--onlyvisible) found tries=0
  [ "${2:-}" = all ] && shown=()
  while :; do
    found=$(xdotool search --all "${shown[@]}" --pid "$APP_PID" --name "$1" 2>&1) || true
    if ! grep -q 'X Error' <<<"$found"; then
      grep -E '^[0-9]+$' <<<"$found" || true
      return 0
    fi
    tries=$((tries + 1))
    [ "$tries" -lt 100 ] || return 2
  done
}

# The window $1 still exists (shown or not): a dialog is hidden some time before the program has
# done with it and it is destroyed.
window_exists() { xwininfo -id "$1" >/dev/null 2>&1; }

# The window type the toolkit gives a window first (NORMAL, DIALOG, DROPDOWN_MENU, ...): a menu
# lists NORMAL too, after its own.
window_type() { xprop -id "$1" _NET_WM_WINDOW_TYPE 2>/dev/null | sed -n 's/^[^=]*= _NET_WM_WINDOW_TYPE_\([A-Z_]*\).*/\1/p'; }

# The first visible window named $1 (a regular expression) whose type is $2 (a regular
# expression; any when empty), or nothing (1); with "all" as $3 among the windows that exist,
# shown or not. 2 when the windows could not be searched.
find_window() {
  local id ids
  ids=$(program_windows "$1" "${3:-}") || return 2
  for id in $ids; do
    if [ -z "${2:-}" ] || [[ "$(window_type "$id")" =~ ^($2)$ ]]; then
      echo "$id"
      return 0
    fi
  done
  return 1
}

# Waits (up to $1 seconds) for a visible window named $2 of type $3 (any when not given); prints
# its id.
wait_window() {
  local end=$((SECONDS + $1)) id
  while :; do
    if id=$(find_window "$2" "${3:-}"); then
      echo "$id"
      return 0
    fi
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}

# Waits until no window named $1 (of type $2, any when not given) is left: none shown, and none
# that the program has hidden but not yet destroyed. A dialog is hidden before its modal loop has
# ended, and a popup of it (the name completer of a file dialog) may hold the pointer until the
# dialog is destroyed: a click made meanwhile is lost to it.
wait_window_gone() { wait_until "$DEADLINE" no_window "$1" "${2:-}"; }

# No window named $1 (of type $2) exists, as a search that got through says.
no_window() {
  local rc=0
  find_window "$1" "${2:-}" all >/dev/null || rc=$?
  [ "$rc" = 1 ]
}

# What Kelvane is started under (a command that runs it as another user), none by default.
RUN_AS=()

# Starts Kelvane (in folder $1, default the current one, with the arguments that follow) and
# waits until its window is up and drawn (its menu text is on the screen): APP_PID, WID.
start_kelvane() {
  local dir=${1:-.}
  [ $# -gt 0 ] && shift
  (cd "$dir" && exec "${RUN_AS[@]}" "$KELVANE" "$@") &
  APP_PID=$!
  wait_for_program "no window appeared" main_window_found
  wait_for_program "the window's menu was never drawn" menu_text_drawn
}

# Like wait_until with the deadline, for a state of the running program: when the program has
# ended meanwhile, the step fails at once with message $1 and its exit code instead of waiting
# out the deadline.
wait_for_program() {
  local what=$1
  shift
  wait_until "$DEADLINE" while_running "$what" "$@" || fail "$what"
}

# Runs "$@" while the program runs; fails the step ($1, with its exit code) once it has ended.
while_running() {
  local what=$1 code=0
  shift
  if ! kill -0 "$APP_PID" 2>/dev/null; then
    wait "$APP_PID" || code=$?
    fail "$what (the program ended with exit code $code)"
  fi
  "$@"
}

# The program's main window is up: WID.
main_window_found() { WID=$(find_window '^kelvane$' NORMAL); }

# The strip under the main window's top edge holds the menu's text (dark pixels).
menu_text_drawn() {
  local dark
  dark=$(xwd -id "$WID" -silent 2>/dev/null | convert xwd:- -crop "200x16+0+2" +repage -colorspace Gray \
    -threshold 50% -format '%[fx:1-mean]' info: 2>/dev/null) || return 1
  awk -v d="$dark" 'BEGIN { exit !(d > 0.02) }'
}

focus() { xdotool windowfocus --sync "${1:-$WID}"; }

# Presses keys in the main window.
keys() { focus; xdotool key --delay 50 "$@"; }

# Clicks at (x, y) within the main window. (No --sync: it waits for the pointer to move, and
# there it already is when the same place is clicked again.)
click_at() { xdotool mousemove --window "$WID" "$1" "$2" click 1; }

# A menu of the program is open: a window of its own beside the main window that no window
# manager would handle (override-redirect). (Its window type cannot tell: the toolkit gives a
# menu opened a second time the type NORMAL.) 2 when the windows could not be searched.
menu_open() {
  local id ids
  ids=$(program_windows '.*') || return 2
  for id in $ids; do
    [ "$id" != "$WID" ] && xwininfo -id "$id" 2>/dev/null | grep -q 'Override Redirect State: yes' && return 0
  done
  return 1
}

# No menu of the program is open, as a search that got through says.
menu_closed() {
  local rc=0
  menu_open || rc=$?
  [ "$rc" = 1 ]
}

# Opens the File menu with the mouse and waits until it is on the screen.
open_file_menu() {
  click_at 20 10
  wait_until "$DEADLINE" menu_open || fail "the File menu did not open"
}

# Closes the open menu by clicking its title again and waits until it is gone.
close_menu() {
  click_at 20 10
  wait_until "$DEADLINE" menu_closed || fail "the menu did not close"
}

# Opens the File menu and picks its n-th item (1: Open main AVI, 2: Open top PNG, 3: Mix,
# 4: Stop, 5: Exit) with the arrow keys, as a keyboard user would once the menu is open; waits
# until the menu has gone.
file_menu() {
  open_file_menu
  local i
  for ((i = 0; i < $1; i++)); do xdotool key Down; done
  xdotool key Return
  wait_until "$DEADLINE" menu_closed || fail "the File menu stayed open"
}

# In the file dialog titled $1, types the path $2 and presses Enter; waits until the dialog has
# taken it: it is gone (destroyed, not only hidden: see wait_window_gone), or a question of the
# same title came up over it (then DIALOG is the file dialog's id and QUESTION the question's).
choose_file() {
  DIALOG=$(wait_window "$DEADLINE" "^$1\$") || fail "no '$1' dialog"
  focus "$DIALOG"
  xdotool type --delay 10 "$2"
  xdotool key Return
  wait_until "$DEADLINE" dialog_answered "$DIALOG" "$1" || fail "the '$1' dialog did not take $2"
}

# The dialog $1 is gone, or another window named $2 came up (its id in QUESTION).
dialog_answered() {
  local id ids
  QUESTION=
  ids=$(program_windows "^$2\$") || return 1
  for id in $ids; do
    [ "$id" = "$1" ] || QUESTION=$id
  done
  [ -n "$QUESTION" ] || ! window_exists "$1"
}

# Waits for a message box (caption "Kelvane": a dialog, since names match without regard to
# case and the main window is "kelvane"), answers it with Enter and waits until it is gone.
answer_message_box() {
  local box
  box=$(wait_window "$DEADLINE" '^Kelvane$' DIALOG) || fail "no message box"
  focus "$box"
  xdotool key Return
  wait_window_gone '^Kelvane$' DIALOG || fail "the message box stayed"
}

# Mix... into the file $1: the Save AVI dialog takes the name, and its question whether to create
# the file (a second "Save AVI" window; Yes is its default) is answered Yes.
mix_into() {
  file_menu 3
  choose_file "Save AVI" "$1"
  [ -n "$QUESTION" ] || fail "no question whether to create $1"
  focus "$QUESTION"
  xdotool key Return
  wait_window_gone '^Save AVI$' || fail "the Save AVI dialog stayed"
}

# The compression dialog, once it is up: "$@" (the test's choices, typed into it) when given,
# then OK.
accept_compression() {
  local dialog
  dialog=$(wait_window "$DEADLINE" "^Video Compression\$") || fail "no compression dialog"
  focus "$dialog"
  [ $# -eq 0 ] || "$@"
  xdotool key Return
  wait_window_gone '^Video Compression$' || fail "the compression dialog stayed"
}

# The program holds the file $1 open.
holds_open() {
  local fd
  for fd in /proc/"$APP_PID"/fd/*; do [ "$(readlink "$fd" 2>/dev/null)" != "$1" ] || return 0; done
  return 1
}

# The mix into $1 has ended: the audio track is in the file and the program has let go of it (the
# audio comes last, in a step of its own that reopens the file).
mixed_into() {
  [ -f "$1" ] && not holds_open "$1" &&
    ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$1" 2>/dev/null | grep -q audio
}

# A lossless source $1 of $2 (WIDTHxHEIGHT) pixels at 25 frames a second, magenta with a cyan 8 × 8
# top-left corner in every frame; "${@:3}": ffmpeg's further arguments (the length, a second input
# with its codec). Colours are made in RGB: the ffmpeg CLI's test sources are YUV and would be off
# by a level.
corner_source() {
  local file=$1 size=$2
  shift 2
  ff -f lavfi -i "color=s=$size:r=25,format=gbrp" "$@" \
    -vf "geq=r='if(lt(X,8)*lt(Y,8),0,255)':g='if(lt(X,8)*lt(Y,8),255,0)':b=255" -c:v rawvideo -pix_fmt bgr24 "$file"
}

# Where the 8 × 8 cyan corner (a colour the window never shows of its own) lies in the picture $1:
# "X Y"; false when it is not there. Sources give their first frame that corner to be found by.
cyan_corner() {
  local box
  box=$(convert "$1" -alpha off -fill black +opaque "#00FFFF" -fill white -opaque "#00FFFF" \
    -format '%@' info: 2>/dev/null) || return 1
  [[ "$box" =~ ^8x8\+([0-9]+)\+([0-9]+)$ ]] || return 1
  echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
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
  local want=$1
  wait_until "$DEADLINE" not kill -0 "$APP_PID" || {
    kill -9 "$APP_PID"
    fail "the program did not end"
  }
  local code=0
  wait "$APP_PID" || code=$?
  [ "$code" -eq "$want" ] || fail "exit code $code, expected $want"
}

# Pixels of the main window's screenshot $1 (a name in $E2E_OUT) that have exactly colour $2.
count_colour() {
  convert "$E2E_OUT/$1.png" -alpha set -transparent "$2" -alpha extract -format '%[fx:round((1-mean)*w*h)]' info:
}

window_size() { eval "$(xdotool getwindowgeometry --shell "$WID")"; echo "${WIDTH}x${HEIGHT}"; }
