#!/usr/bin/env bash
# What `cmake --install` puts in place (the Debian package holds the same): exactly the
# expected files, a desktop entry and a software-centre record that their validators accept,
# the icon in every size (the SVG is the window's icon), the manual pages with the project's
# version, and kelvane-mix's tab completion, tried as bash runs it.
# Expects BUILD_DIR (a build tree) and SOURCE_DIR.
set -euo pipefail
: "${BUILD_DIR:?}" "${SOURCE_DIR:?}"
export LC_ALL=C
fail() { echo "FAIL: $*" >&2; exit 1; }
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
prefix=$top/prefix
unset DISPLAY WAYLAND_DISPLAY
cmake --install "$BUILD_DIR" --prefix "$prefix" >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_DIR/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $BUILD_DIR/CMakeCache.txt"

# Exactly these files: nothing missing, nothing stray.
expected=(
  bin/kelvane bin/kelvane-mix
  share/applications/kelvane.desktop
  share/bash-completion/completions/kelvane-mix
  share/doc/kelvane/LICENSE share/doc/kelvane/README.md
  share/man/man1/kelvane-mix.1 share/man/man1/kelvane.1
  share/metainfo/example.kelvane.Kelvane.metainfo.xml
  share/icons/hicolor/scalable/apps/kelvane.svg
)
for size in 16 32 48 64 128 256; do expected+=("share/icons/hicolor/${size}x$size/apps/kelvane.png"); done
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort) ||
  fail "the installed files differ from the expected ones (< expected, > installed)"
"$prefix/bin/kelvane-mix" --version | grep -qx "kelvane-mix $version" || fail "kelvane-mix --version is not $version"

# The desktop entry: valid, starts the installed program with the file "Open with" gives it,
# for the video types the window opens.
desktop=$prefix/share/applications/kelvane.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
grep -qx 'Exec=kelvane %f' "$desktop" || fail "the desktop entry does not start 'kelvane %f'"
for type in video/x-msvideo video/avi video/msvideo video/mp4 video/quicktime video/x-matroska \
  video/webm video/mp2t; do
  grep -q "^MimeType=\(.*;\)\?$type;" "$desktop" || fail "the desktop entry does not list $type"
done
grep -qx 'Icon=kelvane' "$desktop" || fail "the desktop entry names another icon"

# The software-centre record: valid (without looking up its addresses), this version's release,
# a screenshot, and the desktop entry it names is the one installed.
metainfo=$prefix/share/metainfo/example.kelvane.Kelvane.metainfo.xml
appstreamcli validate --no-net "$metainfo" >"$top/appstream.log" 2>&1 ||
  { cat "$top/appstream.log" >&2; fail "appstreamcli validate rejects the metainfo file"; }
grep -q "<release version=\"$version\" date=\"[0-9]\{4\}-[0-9]\{2\}-[0-9]\{2\}\"" "$metainfo" ||
  fail "the metainfo file has no release $version with its date"
grep -q '<image>https://[^<]*\.png</image>' "$metainfo" || fail "the metainfo file has no screenshot"
grep -q '<launchable type="desktop-id">kelvane.desktop</launchable>' "$metainfo" ||
  fail "the metainfo file does not name kelvane.desktop"

# The icon: each PNG is as big as its folder says; the SVG looks like the window's 32-pixel icon.
for size in 16 32 48 64 128 256; do
  got=$(identify -format '%wx%h' "$prefix/share/icons/hicolor/${size}x$size/apps/kelvane.png")
  [ "$got" = "${size}x$size" ] || fail "the ${size}-pixel icon is $got"
done
rsvg-convert --width=32 --height=32 "$prefix/share/icons/hicolor/scalable/apps/kelvane.svg" -o "$top/svg32.png"
difference=$(compare -metric RMSE "$top/svg32.png" "$SOURCE_DIR/src/res/kelvane-32.png" null: 2>&1 | sed 's/.*(\(.*\))/\1/') || true
awk -v d="$difference" 'BEGIN { exit !(d < 0.06) }' ||
  fail "the SVG icon does not look like the window's icon (RMSE $difference of full scale)"

# The manual pages: groff finds nothing to warn about, the footer names this version, and the
# window's page covers its argument and its exit codes.
for page in kelvane.1 kelvane-mix.1; do
  file=$prefix/share/man/man1/$page
  warnings=$(groff -man -ww -z "$file" 2>&1) || fail "groff fails on $page"
  [ -z "$warnings" ] || fail "groff warns about $page: $warnings"
  grep -q "^\.TH .*\"Kelvane $version\"" "$file" || fail "$page does not name version $version"
done
text=$(MANWIDTH=100 man -l "$prefix/share/man/man1/kelvane.1" 2>/dev/null)
grep -q 'kelvane \[FILE.avi\]' <<<"$text" || fail "kelvane.1 does not show 'kelvane [FILE.avi]'"
for code in 0 1 2 3; do
  sed -n "/^EXIT STATUS/,/^[A-Z]/p" <<<"$text" | grep -qE "^ +$code +[A-Z]" || fail "kelvane.1 does not list exit status $code"
done

# Tab completion, in a folder with sources, a picture and a subfolder: with bash-completion's
# helpers and without them (bash alone).
mkdir -p "$top/files/sub"
touch "$top/files/a.avi" "$top/files/B.AVI" "$top/files/--odd.avi" "$top/files/logo.png"
codecs=$("$prefix/bin/kelvane-mix" --list-codecs | awk 'NR > 1 && NF { print $1 }')
[ -n "$codecs" ] || fail "kelvane-mix --list-codecs lists nothing"
complete_line() {  # helpers (yes|no), the words of the line, the last one being completed
  local helpers=$1
  shift
  (cd "$top/files" && PATH=$prefix/bin:$PATH bash --norc --noprofile -c '
    helpers=$1; shift
    if [ "$helpers" = yes ]; then source /usr/share/bash-completion/bash_completion; fi
    source "$0"
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _kelvane_mix
    printf "%s\n" "${COMPREPLY[@]}" | sed "s|/$||" | sort' \
    "$prefix/share/bash-completion/completions/kelvane-mix" "$helpers" "$@")
}
expect_completion() {  # helpers, expected (one per line), words...
  local helpers=$1 want=$2
  shift 2
  local got
  got=$(complete_line "$helpers" "$@")
  [ "$got" = "$(sort <<<"$want")" ] || fail "completing '$*' ($helpers helpers) gave [$got], not [$want]"
}
[ -f /usr/share/bash-completion/bash_completion ] || fail "bash-completion is missing (scripts/setup installs it)"
for helpers in yes no; do
  expect_completion $helpers "--position" kelvane-mix --posi
  expect_completion $helpers $'--picture\n--picture-width' kelvane-mix -p logo.png --pict
  expect_completion $helpers $'bottom-left\nbottom-right' kelvane-mix --position bo
  expect_completion $helpers $'auto\nbar\njson\nnone' kelvane-mix --progress ''
  expect_completion $helpers "json" kelvane-mix --progress = j
  expect_completion $helpers "json" kelvane-mix --progress=j
  expect_completion $helpers "$codecs"$'\nuncompressed' kelvane-mix -c ''
  expect_completion $helpers "MJPG" kelvane-mix --codec MJ
  expect_completion $helpers $'--odd.avi\nB.AVI\na.avi\nsub' kelvane-mix -p logo.png ''
  expect_completion $helpers $'--odd.avi\nB.AVI\na.avi\nlogo.png\nsub' kelvane-mix --picture ''
  expect_completion $helpers $'--opacity\n--output\n--overwrite' kelvane-mix --o
  expect_completion $helpers "--odd.avi" kelvane-mix -p logo.png -- --o
  expect_completion $helpers "" kelvane-mix --opacity ''
done
echo PASS
