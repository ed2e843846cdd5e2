#!/usr/bin/env bash
# The README's two GNU parallel recipes over real SSH, as written there: two "hosts", each an
# sshd of its own started here on 127.0.0.1 (keys made here, key login only), each logging in
# to a working folder of its own, so that nothing is shared unless the recipe shares it. ssh
# reaches them as host1 and host2 through a config file of Host aliases (PARALLEL_SSH).
# The hosts have what the README says each one needs and no more of what matters: kelvane-mix
# on their PATH, this machine's other commands but rsync, and rsync only for the recipe that
# names it.
# A batch of 6 sources with one broken: the good outputs come back complete, parallel's exit
# status and its job log count the broken one, a rerun does only what is missing, and nothing
# is left in the hosts' folders after --cleanup.
source "$(dirname "$0")/lib.sh"
for tool in parallel ssh ssh-keygen rsync /usr/sbin/sshd; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup installs it)"
done
user=$(id -un)

# kelvane-mix on every PATH, local and remote.
mkdir -p "$TOP/bin"
ln -s "$KELVANE_MIX" "$TOP/bin/kelvane-mix"
export PATH=$TOP/bin:$PATH
# The hosts' commands: this machine's, less rsync (host_needs adds it back).
mkdir "$TOP/host-bin" "$TOP/rsync-bin"
for cmd in /usr/bin/* /bin/*; do
  if [ "${cmd##*/}" != rsync ] && [ -x "$cmd" ] && [ ! -d "$cmd" ]; then ln -sf "$cmd" "$TOP/host-bin/"; fi
done
ln -s "$(command -v rsync)" "$TOP/rsync-bin/rsync"

keys=$TOP/ssh
mkdir -m 0700 "$keys"
ssh-keygen -q -t ed25519 -N '' -C kelvane-test -f "$keys/client_key"
cp "$keys/client_key.pub" "$keys/authorized_keys"
[ "$(id -u)" -ne 0 ] || mkdir -p /run/sshd  # sshd started by root wants its privilege separation folder
sshd_pids=()
stop_sshds() {
  local pid
  for pid in "${sshd_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${sshd_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap 'stop_sshds; rm -rf "$TOP"' EXIT

# Starts host $1's sshd on a free port of 127.0.0.1 and writes its ssh config entry.
start_host() {
  local host=$1 home=$TOP/$1 port tries pid
  mkdir -p "$home"
  ssh-keygen -q -t ed25519 -N '' -C "$host" -f "$keys/${host}_host_key"
  echo "$host $(cut -d' ' -f1,2 "$keys/${host}_host_key.pub")" >>"$keys/known_hosts"
  # The host's login: its own folder as the home and working folder, the PATH host_needs wrote.
  cat >"$keys/${host}_login" <<LOGIN
#!/bin/sh
cd "$home" || exit 1
read -r PATH <"$keys/host_path" || exit 1
export HOME="$home" PATH
exec bash -c "\$SSH_ORIGINAL_COMMAND"
LOGIN
  chmod +x "$keys/${host}_login"
  for tries in 1 2 3 4 5 6 7 8 9 10; do
    port=$((20000 + RANDOM % 40000))
    ! ss -Hltn "sport = :$port" 2>/dev/null | grep -q . || continue
    # Key login for this user only, on the loopback address; no terminal, no forwarding.
    # StrictModes is off because the keys live under /tmp, which everyone may write to.
    cat >"$keys/${host}_sshd_config" <<CONFIG
ListenAddress 127.0.0.1:$port
HostKey $keys/${host}_host_key
PidFile $keys/$host.pid
AuthorizedKeysFile $keys/authorized_keys
AuthenticationMethods publickey
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
AllowUsers $user
UsePAM no
StrictModes no
PermitTTY no
X11Forwarding no
AllowTcpForwarding no
AllowAgentForwarding no
PermitUserEnvironment no
ForceCommand $keys/${host}_login
MaxStartups 64
LogLevel INFO
CONFIG
    : >"$keys/$host.log"
    /usr/sbin/sshd -D -f "$keys/${host}_sshd_config" -E "$keys/$host.log" &
    pid=$!
    if wait_listening "$pid" "$keys/$host.log"; then
      sshd_pids+=("$pid")
      cat >>"$keys/config" <<ENTRY
Host $host
  HostName 127.0.0.1
  Port $port
  HostKeyAlias $host
  User $user
  IdentityFile $keys/client_key
  IdentitiesOnly yes
  UserKnownHostsFile $keys/known_hosts
  StrictHostKeyChecking yes
  BatchMode yes
  ConnectTimeout 60
  LogLevel ERROR
ENTRY
      return 0
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  cat "$keys/$host.log" >&2
  fail "no sshd for $host could be started"
}
# True once sshd $1 says it listens (log $2); false when it ended first or after 60 s.
wait_listening() {
  local end=$((SECONDS + 60))
  until grep -q '^Server listening' "$2"; do
    kill -0 "$1" 2>/dev/null && [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}
# host_needs [rsync]: what the hosts have from now on, besides kelvane-mix and the base commands.
host_needs() {
  local path=$TOP/bin:$TOP/host-bin
  [ "${1:-}" != rsync ] || path+=:$TOP/rsync-bin
  echo "$path" >"$keys/host_path"
}
host_needs
start_host host1
start_host host2
export PARALLEL_SSH="ssh -F $keys/config"
export PARALLEL=--will-cite  # the citation notice is not part of the recipes
for host in host1 host2; do
  [ "$(ssh -F "$keys/config" "$host" pwd)" = "$TOP/$host" ] || fail "ssh $host does not log in to its own folder"
  ! ssh -F "$keys/config" "$host" 'command -v rsync' >/dev/null || fail "$host has rsync, which no recipe named yet"
done

# The batch: 5 good sources and a broken one, and the picture.
batch() {  # FOLDER
  mkdir -p "$1"
  for n in 1 2 3 4 5; do cp "$(fixture_source "p$n.avi" $((8 + n)))" "$1/clip$n.avi"; done
  printf 'RIFF\x10\x00\x00\x00AVI LIST' >"$1/broken.avi"
  cp "$(logo)" "$1/logo.png"
}
# Every job's exit code in job log $1: 0 for the good sources, 1 for the broken one.
check_job_log() {
  awk -F'\t' 'NR > 1 { split($9, a, " "); print a[length(a)], $7 }' "$1" | sort >"$WORK/codes"
  printf '%s\n' "broken.avi 1" "clip1.avi 0" "clip2.avi 0" "clip3.avi 0" "clip4.avi 0" "clip5.avi 0" | diff - "$WORK/codes" ||
    fail "job exit codes in $1 differ from the expected ones"
}
check_outputs() {  # FOLDER
  local n codec
  for n in 1 2 3 4 5; do
    check_output "$1/clip$n.avi" $((8 + n))
    # Uncompressed frames would be 30 times the source, over the network and on disk.
    codec=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 "$1/clip$n.avi")
    [ "$codec" = h264 ] || fail "$1/clip$n.avi is $codec, not the H.264 the recipe asks for"
  done
  [ ! -e "$1/broken.avi" ] || fail "the broken source has an output"
  no_leftovers "$1"
}
files_of() { stat -c '%n %i %Y %s' "$@"; }  # name, inode, time, size: rewritten files differ
hosts_empty() {
  local host left
  for host in host1 host2; do
    left=$(cd "$TOP/$host" && find . -mindepth 1 | head -5)
    [ -z "$left" ] || fail "$host's folder still holds: $left"
  done
}

# 1. A folder every machine sees at the same path (here: the same machine's).
shared=$TOP/shared/videos
batch "$shared"
rc=0
(cd "$shared" &&
  parallel --sshlogin 2/host1,2/host2,: --workdir . --joblog jobs.log \
    kelvane-mix -p logo.png -c H264 -q 70 -o stamped/ --progress none {} ::: *.avi) 2>"$WORK/shared.err" || rc=$?
[ "$rc" = 1 ] || { cat "$WORK/shared.err" >&2; fail "shared folder: parallel exited with $rc, not 1 (one failed source)"; }
check_job_log "$shared/jobs.log"
check_outputs "$shared/stamped"
grep -q 'kelvane-mix: broken.avi: ' "$WORK/shared.err" || fail "the broken source is not named: $(cat "$WORK/shared.err")"
for host in host1 host2; do
  cut -f2 "$shared/jobs.log" | grep -qx "$host" || fail "shared folder: no job ran on $host"
done
hosts_empty
# The rerun with --skip-existing makes only the missing output, and leaves the others alone.
rm "$shared/stamped/clip3.avi"
before=$(cd "$shared/stamped" && files_of clip1.avi clip2.avi clip4.avi clip5.avi)
rc=0
(cd "$shared" &&
  parallel --sshlogin 2/host1,2/host2,: --workdir . --joblog jobs.log \
    kelvane-mix -p logo.png -c H264 -q 70 -o stamped/ --skip-existing --progress none {} ::: *.avi) 2>"$WORK/rerun.err" || rc=$?
[ "$rc" = 1 ] || { cat "$WORK/rerun.err" >&2; fail "shared folder rerun: parallel exited with $rc, not 1"; }
[ "$(cd "$shared/stamped" && files_of clip1.avi clip2.avi clip4.avi clip5.avi)" = "$before" ] ||
  fail "the rerun with --skip-existing rewrote existing outputs"
check_outputs "$shared/stamped"
echo "shared folder: good outputs complete, the broken source counted, the rerun made only the missing one"

# 2. No shared folder: parallel copies the source and the picture over, the output back, with
# rsync on both ends.
host_needs rsync
local_dir=$TOP/local/videos
batch "$local_dir"
rc=0
(cd "$local_dir" &&
  parallel --sshlogin 2/host1,2/host2 --joblog jobs.log --basefile logo.png --transferfile {} --return stamped/{} --cleanup \
    kelvane-mix -p logo.png -c H264 -q 70 -o stamped/ --progress none {} ::: *.avi) 2>"$WORK/transfer.err" || rc=$?
[ "$rc" = 1 ] || { cat "$WORK/transfer.err" >&2; fail "transfer: parallel exited with $rc, not 1 (one failed source)"; }
check_job_log "$local_dir/jobs.log"
check_outputs "$local_dir/stamped"
for host in host1 host2; do
  cut -f2 "$local_dir/jobs.log" | grep -qx "$host" || fail "transfer: no job ran on $host"
done
hosts_empty
# The hosts cannot see which outputs exist here: the rerun goes by the job log and runs again
# only the job that failed.
before=$(cd "$local_dir/stamped" && files_of clip*.avi)
rc=0
(cd "$local_dir" &&
  parallel --sshlogin 2/host1,2/host2 --joblog jobs.log --resume-failed --basefile logo.png --transferfile {} --return stamped/{} --cleanup \
    kelvane-mix -p logo.png -c H264 -q 70 -o stamped/ --progress none {} ::: *.avi) 2>"$WORK/resume.err" || rc=$?
[ "$rc" = 1 ] || { cat "$WORK/resume.err" >&2; fail "transfer rerun: parallel exited with $rc, not 1"; }
[ "$(awk -F'\t' 'NR > 7 { n = split($9, a, " "); print a[n] }' "$local_dir/jobs.log")" = broken.avi ] ||
  fail "the rerun with --resume-failed ran other jobs than the failed one: $(tail -n +8 "$local_dir/jobs.log")"
[ "$(cd "$local_dir/stamped" && files_of clip*.avi)" = "$before" ] || fail "the rerun with --resume-failed rewrote outputs"
hosts_empty
echo "no shared folder: outputs back complete, the broken source counted, hosts' folders empty after --cleanup"
echo PASS
