#!/usr/bin/env bash
# The README's Slurm job array, as written there, on a one-machine cluster started here as that
# section sets one up: munged with a key and a socket of its own, slurmctld and slurmd on free
# ports of 127.0.0.1, their configuration, state, spool and logs in the test's folder. An array
# of 4 good sources and a broken one: 4 complete outputs, the broken source's task FAILED with
# exit code 1, each task's JSON progress in a file of its own, and nothing of this Slurm left
# running or on disk when the test ends, whether it passed or not.
# Slurm's daemons need root (slurmd starts each job as its user): without it the test says so
# and is skipped.
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: a Slurm of its own needs root (slurmd starts jobs as their users), and this runs as $(id -un)"
  exit 77
fi
source "$(dirname "$0")/lib.sh"
for tool in sbatch scontrol squeue sinfo munge unmunge jq /usr/sbin/munged /usr/sbin/mungekey /usr/sbin/slurmctld /usr/sbin/slurmd; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup installs it)"
done
id slurm >/dev/null 2>&1 || fail "there is no user slurm (Debian's slurmctld package makes it)"
started=$SECONDS

# This test's processes: those whose environment carries this mark (all it starts, and the jobs,
# to which sbatch passes it on), and those with their working folder or an open file in the
# test's folder (slurmstepd, which writes over its environment). Nothing of anyone else's.
export KELVANE_SLURM_TEST=$TOP
# marked [PID]: this test's live processes in $marked, but this shell and PID (munged's).
# Called outside pipelines, so that no command of this shell's runs beside the scan.
marked() {
  local found pid stat
  marked=
  found=$(cd / && {
    grep -lzx "KELVANE_SLURM_TEST=$TOP" /proc/[0-9]*/environ
    find /proc/[0-9]*/cwd /proc/[0-9]*/fd -maxdepth 1 -lname "$TOP/*"
  } 2>/dev/null | cut -d/ -f3 | sort -u) || true
  for pid in $found; do
    [ "$pid" != $$ ] && [ "$pid" != "${1:-}" ] || continue
    read -r stat 2>/dev/null <"/proc/$pid/stat" || continue  # ended since (the scan's own among them)
    stat=${stat##*) }
    [ "${stat%% *}" != Z ] || continue  # a zombie runs nothing: its parent has yet to reap it
    marked+="$pid "
  done
  marked=${marked% }
}
# Ends this Slurm but munged: its jobs (whose steps ignore SIGTERM and outlive slurmd), slurmd
# and slurmctld, and whatever of theirs is left. With "strict", fails when anything was left
# once the daemons had stopped.
stop_slurm() {
  local pid left end
  if [ -n "${slurmctld_pid:-}" ] && kill -0 "$slurmctld_pid" 2>/dev/null; then
    scancel --quiet --user="$(id -un)" 2>/dev/null || true
    end=$((SECONDS + 30))
    while [ -n "$(squeue -h -o %i 2>/dev/null)" ] && [ "$SECONDS" -lt "$end" ]; do sleep 0.2; done
  fi
  for pid in ${slurmd_pid:-} ${slurmctld_pid:-}; do kill "$pid" 2>/dev/null || true; done
  for pid in ${slurmd_pid:-} ${slurmctld_pid:-}; do wait "$pid" 2>/dev/null || true; done
  slurmd_pid= slurmctld_pid=
  marked "${munged_pid:-}"
  left=$marked
  if [ -n "$left" ]; then
    [ "${1:-}" != strict ] || echo "left running after the daemons stopped: $(ps -o pid=,args= -p "${left// /,}")" >&2
    kill $left 2>/dev/null || true
    end=$((SECONDS + 10))
    while marked "${munged_pid:-}" && [ -n "$marked" ] && [ "$SECONDS" -lt "$end" ]; do sleep 0.1; done
    [ -z "$marked" ] || kill -KILL $marked 2>/dev/null || true
  fi
  [ "${1:-}" != strict ] || [ -z "$left" ]
}
# Then munged, which the others ask; "strict": fails when anything of the test's is still running.
stop_munged() {
  if [ -n "${munged_pid:-}" ]; then
    kill "$munged_pid" 2>/dev/null || true
    wait "$munged_pid" 2>/dev/null || true
    munged_pid=
  fi
  [ "${1:-}" = strict ] || return 0
  marked
  [ -z "$marked" ] || { echo "still running: $(ps -o pid=,args= -p "${marked// /,}")" >&2; return 1; }
}
trap 'stop_slurm; stop_munged; rm -rf "$TOP"' EXIT

# kelvane-mix on the PATH, which sbatch passes on to the jobs.
mkdir -p "$TOP/bin"
ln -s "$KELVANE_MIX" "$TOP/bin/kelvane-mix"
export PATH=$TOP/bin:$PATH

# munged: a key of its own, and a socket in a folder every user can search (as munged wants).
chmod 711 "$TOP"
mkdir -m 700 "$TOP/munge"
mkdir -m 755 "$TOP/munge-socket"
socket=$TOP/munge-socket/munge.socket
/usr/sbin/mungekey --create --keyfile="$TOP/munge/munge.key"
/usr/sbin/munged --foreground --socket="$socket" --key-file="$TOP/munge/munge.key" \
  --pid-file="$TOP/munge/munged.pid" --seed-file="$TOP/munge/munged.seed" 2>"$TOP/munge/munged.log" &
munged_pid=$!
end=$((SECONDS + 60))
until munge -n -S "$socket" 2>/dev/null | unmunge -S "$socket" >/dev/null 2>&1; do
  kill -0 "$munged_pid" 2>/dev/null && [ "$SECONDS" -lt "$end" ] || fail "munged did not start: $(cat "$TOP/munge/munged.log")"
  sleep 0.1
done

# The README's slurm.conf, with this test's own folders, ports, PID files and munge socket.
slurm=$TOP/slurm
mkdir -p "$slurm/state" "$slurm/spool" "$slurm/log"
chown slurm: "$slurm/state" "$slurm/log"
export SLURM_CONF=$slurm/slurm.conf
write_conf() {  # SLURMCTLD-PORT SLURMD-PORT
  cat >"$SLURM_CONF" <<EOF
ClusterName=one
SlurmctldHost=localhost
NodeName=localhost CPUs=$(nproc) State=UNKNOWN
PartitionName=main Nodes=ALL Default=YES MaxTime=INFINITE State=UP
SlurmUser=slurm
StateSaveLocation=$slurm/state
SlurmdSpoolDir=$slurm/spool
SlurmctldLogFile=$slurm/log/slurmctld.log
SlurmdLogFile=$slurm/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/affinity
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
MailProg=/bin/true
SlurmctldPort=$1
SlurmdPort=$2
AuthInfo=socket=$socket
SlurmctldPidFile=$slurm/slurmctld.pid
SlurmdPidFile=$slurm/slurmd.pid
EOF
}
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 40000))
    ss -Hltn "sport = :$port" 2>/dev/null | grep -q . || { echo "$port"; return; }
  done
}
# True once the node is idle; false when a daemon ended first or after 60 s.
wait_idle() {
  local end=$((SECONDS + 60))
  until [ "$(sinfo -h -N -o %T 2>/dev/null)" = idle ]; do
    kill -0 "$slurmctld_pid" 2>/dev/null && kill -0 "$slurmd_pid" 2>/dev/null && [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}
up=
for tries in 1 2 3 4 5; do
  ctld_port=$(free_port)
  slurmd_port=$(free_port)
  [ "$ctld_port" != "$slurmd_port" ] || continue
  write_conf "$ctld_port" "$slurmd_port"
  # As Debian's units start them: in the foreground.
  /usr/sbin/slurmctld -D >"$slurm/log/slurmctld.out" 2>&1 &
  slurmctld_pid=$!
  /usr/sbin/slurmd -D >"$slurm/log/slurmd.out" 2>&1 &
  slurmd_pid=$!
  if wait_idle; then up=1; break; fi
  # Only a port taken between its choice and the start is worth another try.
  grep -q -i 'address already in use' "$slurm"/log/* || break
  stop_slurm
done
if [ -z "$up" ]; then
  tail -n 20 "$slurm"/log/* >&2
  fail "no one-node Slurm could be started"
fi
echo "Slurm up in $((SECONDS - started)) s"

# The batch: 4 good sources and a broken one, the picture, and the README's job script.
videos=$TOP/shared/videos
mkdir -p "$videos"
for n in 1 2 3 4; do cp "$(fixture_source "p$n.avi" $((8 + n)))" "$videos/clip$n.avi"; done
printf 'RIFF\x10\x00\x00\x00AVI LIST' >"$videos/broken.avi"
cp "$(logo)" "$videos/logo.png"
cat >"$videos/stamp.sbatch" <<'SCRIPT'
#!/bin/bash
#SBATCH --job-name=stamp
#SBATCH --cpus-per-task=2
#SBATCH --output=stamp-%A_%a.json
#SBATCH --error=stamp-%A_%a.err
# Task N mixes the Nth name of the list that the submit wrote (NUL-separated: any name fits).
mapfile -d '' -t sources <sources.list
exec kelvane-mix -p logo.png -c H264 -q 70 -o stamped/ --progress json -- "${sources[SLURM_ARRAY_TASK_ID]}"
SCRIPT

# The README's submit.
cd "$videos"
files=(*.avi)
printf '%s\0' "${files[@]}" >sources.list
sbatch --array=0-$((${#files[@]} - 1)) stamp.sbatch >"$WORK/sbatch.out" 2>"$WORK/sbatch.err" ||
  fail "sbatch failed: $(cat "$WORK/sbatch.err")"
job=$(sed -n 's/^Submitted batch job \([0-9][0-9]*\)$/\1/p' "$WORK/sbatch.out")
[ -n "$job" ] || fail "sbatch said: $(cat "$WORK/sbatch.out" "$WORK/sbatch.err")"
submitted=$SECONDS
end=$((SECONDS + 90))
while [ -n "$(squeue -h -j "$job" -o %i 2>/dev/null)" ]; do
  if [ "$SECONDS" -ge "$end" ]; then
    scontrol show job "$job" >&2
    fail "the array has not finished after 90 s"
  fi
  sleep 0.2
done
echo "the array of ${#files[@]} ran in $((SECONDS - submitted)) s"

# Slurm's own record: the broken source's task FAILED with exit code 1, the others COMPLETED.
scontrol -o show job "$job" | awk '{
    delete f
    for (i = 1; i <= NF; i++) { eq = index($i, "="); if (eq) f[substr($i, 1, eq - 1)] = substr($i, eq + 1) }
    print f["ArrayTaskId"], f["JobState"], f["ExitCode"]
  }' | sort -n >"$WORK/tasks"
for i in "${!files[@]}"; do
  if [ "${files[i]}" = broken.avi ]; then echo "$i FAILED 1:0"; else echo "$i COMPLETED 0:0"; fi
done | diff - "$WORK/tasks" >&2 || fail "the tasks' states and exit codes (index, state, code) differ from the expected ones"

# The outputs, complete and compressed; none for the broken source, no temporary file.
for n in 1 2 3 4; do
  check_output "stamped/clip$n.avi" $((8 + n))
  codec=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 "stamped/clip$n.avi")
  [ "$codec" = h264 ] || fail "stamped/clip$n.avi is $codec, not the H.264 the recipe asks for"
done
[ ! -e stamped/broken.avi ] || fail "the broken source has an output"
no_leftovers stamped

# Each task's JSON lines: valid, about its own source, ending in its outcome and the summary.
for i in "${!files[@]}"; do
  log=stamp-${job}_$i.json
  want=done
  [ "${files[i]}" != broken.avi ] || want=failed
  jq -se --arg file "${files[i]}" --arg want "$want" \
    'map(select(.event == "end")) as $ends | ($ends | length) == 1 and $ends[0].file == $file and $ends[0].outcome == $want
     and .[-1].event == "summary" and .[-1].files == 1' \
    "$log" >/dev/null 2>&1 || fail "task $i's progress ($log) is not the JSON lines of ${files[i]} $want: $(cat "$log")"
done
broken=$(for i in "${!files[@]}"; do [ "${files[i]}" != broken.avi ] || echo "$i"; done)
grep -q '^kelvane-mix: broken.avi: ' "stamp-${job}_$broken.err" ||
  fail "the broken task's messages do not name it: $(cat "stamp-${job}_$broken.err")"

# Nothing left behind: no job's files in slurmd's spool, and once the daemons stop, no process.
left=$(find "$slurm/spool" -name 'job*' | head -3)
[ -z "$left" ] || fail "slurmd's spool still holds: $left"
stop_slurm strict || fail "processes of this Slurm's jobs outlived its daemons"
stop_munged strict || fail "processes of this test outlived it"
echo "done in $((SECONDS - started)) s"
echo PASS
