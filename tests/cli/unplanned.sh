#!/usr/bin/env bash
# Failures nobody planned for, from the real binary: an allocation that throws, threads that
# cannot start. Each is the failure of its source, told once; the batch goes on and ends with
# its summary, never with an abort. (Not under the sanitizers: they cannot share the process
# with a preloaded allocator, nor live in a small address space.)
source "$(dirname "$0")/lib.sh"
: "${FAILING_NEW:?}"

mkdir -p in
cp "$(fixture_source a.avi 12)" in/a.avi
# 40 frames and 40 s of sound in one-sample chunks: the plan of its audio takes megabytes.
chunky=$(fixture audio-chunks.avi -f lavfi -i testsrc2=size=32x24:rate=1 -f lavfi -i "sine=sample_rate=8000,asetnsamples=n=1" \
  -frames:v 40 -t 40 -c:v rawvideo -pix_fmt bgr24 -c:a pcm_u8 -ac 1)

# Every allocation of 4 MB or more fails: the audio of the chunky sources needs such a one.
cp "$chunky" in/chunky1.avi
cp "$chunky" in/chunky2.avi
ff -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 5 -c:v rawvideo -pix_fmt bgr24 in/small.avi
rc=0
LD_PRELOAD=$FAILING_NEW FAIL_NEW_FROM=4000000 "$KELVANE_MIX" --progress none -j 2 -o nomem \
  in/chunky1.avi in/chunky2.avi in/small.avi >"$WORK/out" 2>"$WORK/err" || rc=$?
[ "$rc" = 1 ] || fail "failed allocations: exit $rc, not 1: $(cat "$WORK/err")"
for f in chunky1 chunky2; do
  [ "$(grep -c "^kelvane-mix: in/$f.avi: " "$WORK/err")" = 1 ] || fail "$f is not named once: $(cat "$WORK/err")"
done
for f in chunky1 chunky2; do
  grep -q "^kelvane-mix: in/$f.avi: not enough memory$" "$WORK/err" || fail "$f's reason: $(cat "$WORK/err")"
done
[ -s nomem/small.avi ] || fail "the source that needs no large allocation was not mixed: $(cat "$WORK/err")"
no_leftovers nomem

# Threads with stacks larger than the address space left: none of the batch's threads starts,
# and the first thread takes every source. (Those of the mix cannot start either: each source is
# mixed, or fails with its reason, as the layers below say.)
cp in/a.avi in/b.avi
cp in/a.avi in/c.avi
rc=0
(ulimit -s 4000000; ulimit -v 3000000; exec "$KELVANE_MIX" -j 3 -o nothread in/a.avi in/b.avi in/c.avi) \
  >"$WORK/out" 2>"$WORK/err" || rc=$?
[ "$rc" = 0 ] || [ "$rc" = 1 ] || fail "threads that cannot start: exit $rc: $(cat "$WORK/err")"
for f in a b c; do
  if [ -e "nothread/$f.avi" ]; then
    check_output "nothread/$f.avi" 12
  else
    [ "$(grep -c "^kelvane-mix: in/$f.avi: " "$WORK/err")" = 1 ] || fail "in/$f.avi is neither mixed nor named: $(cat "$WORK/err")"
  fi
done
grep -q '^kelvane-mix: 3 sources: ' "$WORK/err" || fail "no summary: $(cat "$WORK/err")"
no_leftovers nothread
echo PASS
