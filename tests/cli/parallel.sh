#!/usr/bin/env bash
# The README's GNU parallel recipe on this machine: a batch spread over parallel's job slots,
# one kelvane-mix per source, with a broken source among good ones. Every good output is
# checked with ffprobe/ffmpeg, and every job's exit code in parallel's job log.
source "$(dirname "$0")/lib.sh"
command -v parallel >/dev/null || fail "GNU parallel is missing (scripts/setup installs it)"

png=$(logo)
mkdir -p videos
for n in 1 2 3 4 5; do cp "$(fixture_source "p$n.avi" $((8 + n)))" "videos/clip$n.avi"; done
printf 'RIFF\x10\x00\x00\x00AVI LIST' >videos/broken.avi

# The recipe, with the local machine as the only "host" (':') and a job log.
rc=0
(cd videos && parallel --will-cite --sshlogin 2/: --joblog "$WORK/jobs.log" \
  "$KELVANE_MIX" -p "$png" --position bottom-right --margin 4 -c MJPG -q 80 -o ../stamped/ --progress none {} \
  ::: clip1.avi clip2.avi broken.avi clip3.avi clip4.avi clip5.avi) 2>"$WORK/parallel.err" || rc=$?
# parallel exits with the number of failed jobs.
[ "$rc" = 1 ] || { cat "$WORK/parallel.err" >&2; fail "parallel exited with $rc, not 1"; }
for n in 1 2 3 4 5; do check_output "stamped/clip$n.avi" $((8 + n)); done
[ ! -e stamped/broken.avi ] || fail "the broken source has an output"
no_leftovers stamped
# Every job's exit code: 0 for the good sources, 1 for the broken one.
awk -F'\t' 'NR > 1 { split($9, a, " "); print a[length(a)], $7 }' "$WORK/jobs.log" | sort >"$WORK/codes"
printf '%s\n' "broken.avi 1" "clip1.avi 0" "clip2.avi 0" "clip3.avi 0" "clip4.avi 0" "clip5.avi 0" | diff - "$WORK/codes" ||
  fail "job exit codes differ from the expected ones"
grep -q 'broken.avi' "$WORK/parallel.err" || fail "the broken source is not named: $(cat "$WORK/parallel.err")"

# The same batch again with --skip-existing: all jobs succeed but the broken one, nothing is rewritten.
sums=$(md5sum stamped/*.avi)
rc=0
(cd videos && parallel --will-cite -j2 "$KELVANE_MIX" -p "$png" -o ../stamped/ --skip-existing --progress none {} ::: *.avi) \
  2>/dev/null || rc=$?
[ "$rc" = 1 ] || fail "second run: parallel exited with $rc, not 1"
[ "$(md5sum stamped/*.avi)" = "$sums" ] || fail "--skip-existing rewrote outputs"
echo "PASS"
