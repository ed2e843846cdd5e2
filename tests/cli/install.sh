#!/usr/bin/env bash
# `cmake --install` puts kelvane-mix and its manual page in place; the installed program runs
# without a display, and the manual renders cleanly and covers every option of --help.
# Expects BUILD_DIR (the build tree).
set -euo pipefail
: "${BUILD_DIR:?}"
fail() { echo "FAIL: $*" >&2; exit 1; }
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
unset DISPLAY WAYLAND_DISPLAY
cmake --install "$BUILD_DIR" --prefix "$prefix" >/dev/null
bin="$prefix/bin/kelvane-mix"
page="$prefix/share/man/man1/kelvane-mix.1"
[ -x "$bin" ] || fail "kelvane-mix is not installed"
[ -f "$page" ] || fail "kelvane-mix.1 is not installed"
"$bin" --version | grep -qE '^kelvane-mix [0-9]' || fail "the installed program does not run"

# groff's warnings (-ww) about the page, and man's own rendering of it.
warnings=$(groff -man -ww -z "$page" 2>&1) || fail "groff fails on the page"
[ -z "$warnings" ] || fail "groff warns: $warnings"
text=$(MANWIDTH=100 man -l "$page" 2>"$prefix/man.err") || fail "man -l fails: $(cat "$prefix/man.err")"
[ ! -s "$prefix/man.err" ] || fail "man -l warns: $(cat "$prefix/man.err")"
for option in $("$bin" --help | grep -oE -- '--[a-z][a-z-]+' | sort -u); do
  grep -qF -- "$option" <<<"$text" || fail "the manual page does not mention $option"
done
for code in 0 1 2 129 130 143; do
  sed -n "/^EXIT STATUS/,/^[A-Z]/p" <<<"$text" | grep -qE "^ +$code +[A-Z]" || fail "the manual page does not list exit status $code"
done
echo PASS
