#!/usr/bin/env bash
# The built package on a fresh Debian 12 system: a minimal root made with debootstrap, holding
# none of the build's packages, into which `apt-get install ./kelvane_*.deb` installs it. There
# kelvane-mix runs and mixes a sample with a picture, `man -w` finds its page, the window comes
# up in a virtual display and opens the file it is given, and `apt-get purge kelvane` leaves
# nothing of it behind.
# Where no fresh root can be made (no root, no network, no mount namespace) it says so and runs
# the same checks on the package's files unpacked into a temporary folder (the purge excepted).
#
# Expects DEB_DIR (holding the one kelvane_*.deb that scripts/package made) and SOURCE_DIR.
# KELVANE_CACHE (default ~/.cache/kelvane) keeps the minimal root and the downloaded packages
# between runs; KELVANE_DEBIAN_MIRROR and KELVANE_DEBIAN_SECURITY_MIRROR choose the mirrors.
set -euo pipefail
: "${DEB_DIR:?}" "${SOURCE_DIR:?}"
export LC_ALL=C
fail() { echo "FAIL: $*" >&2; exit 1; }
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

debs=("$DEB_DIR"/kelvane_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one kelvane_*.deb in $DEB_DIR (scripts/package makes it)"
deb=$(realpath "${debs[0]}")
version=$(dpkg-deb -f "$deb" Version)
cache=${KELVANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kelvane}
mirror=${KELVANE_DEBIAN_MIRROR:-http://deb.debian.org/debian}
security=${KELVANE_DEBIAN_SECURITY_MIRROR:-http://deb.debian.org/debian-security}
export E2E_OUT=${E2E_OUT:-$(mktemp -d)}

# Making a root takes root and a private mount namespace (whose mounts vanish with this script).
why_no_root=
if [ "$(id -u)" -ne 0 ]; then
  if sudo -n true 2>/dev/null; then
    exec sudo -n env "DEB_DIR=$DEB_DIR" "SOURCE_DIR=$SOURCE_DIR" "KELVANE_CACHE=$cache" "E2E_OUT=$E2E_OUT" \
      "KELVANE_DEBIAN_MIRROR=$mirror" "KELVANE_DEBIAN_SECURITY_MIRROR=$security" "PATH=$PATH" bash "$0"
  fi
  why_no_root="it needs root (this is not root, and sudo does not run without a password)"
elif [ "${KELVANE_FRESH_ROOT_NAMESPACE:-}" != 1 ]; then
  if unshare --mount --propagation private true 2>/dev/null; then
    KELVANE_FRESH_ROOT_NAMESPACE=1 exec unshare --mount --propagation private -- bash "$0"
  fi
  why_no_root="no private mount namespace can be made here"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvane-fresh-root.XXXXXX")
root=$work/root
cleanup() {
  local m
  for m in tmp/.X11-unix dev proc; do
    mountpoint -q "$root/$m" 2>/dev/null && umount -R "$root/$m"
  done
  # Never past a mount point, should an unmount have failed.
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
started=$SECONDS
mark=$SECONDS
took() { echo "fresh root: $1 ($((SECONDS - mark)) s)"; mark=$SECONDS; }

# The sample: a lossless source whose first frame is magenta with a cyan 8 × 8 corner, with
# sound; and an opaque yellow picture of 48 × 24 that covers that corner.
mkdir -p "$work/files"
ff -f lavfi -i "color=s=160x120:r=25,format=gbrp" -f lavfi -i "sine=frequency=440:sample_rate=22050" \
  -vf "geq=r='if(lt(X,8)*lt(Y,8),0,255)':g='if(lt(X,8)*lt(Y,8),255,0)':b=255" \
  -frames:v 5 -t 0.2 -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le "$work/files/source.avi"
ff -f lavfi -i "color=c=yellow:s=48x24,format=rgba" -frames:v 1 "$work/files/logo.png"

# The checks, the same on both ways. run: runs a command of the installed package; seen: the
# files folder as that command sees it, here: the same folder as this script sees it.
check_program() {
  local got
  got=$(run kelvane-mix --version) || fail "the installed kelvane-mix does not run"
  [ "$got" = "kelvane-mix $version" ] || fail "kelvane-mix --version says '$got', the package is $version"
  run kelvane-mix -p "$seen/logo.png" -o "$seen/out.avi" --progress none "$seen/source.avi" ||
    fail "the installed kelvane-mix failed to mix the sample"
  local out=$here/out.avi frames
  frames=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$out")
  [ "$frames" = 5 ] || fail "the mix has $frames frames, not 5"
  ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 "$out" | grep -qx pcm_s16le ||
    fail "the mix has lost the sample's sound"
  ff -i "$out" -frames:v 1 "$work/first.png"
  local yellow magenta
  yellow=$(convert "$work/first.png" -alpha set -transparent "#FFFF00" -alpha extract -format '%[fx:round((1-mean)*w*h)]' info:)
  magenta=$(convert "$work/first.png" -alpha set -transparent "#FF00FF" -alpha extract -format '%[fx:round((1-mean)*w*h)]' info:)
  [ "$yellow" -eq $((48 * 24)) ] && [ "$magenta" -eq $((160 * 120 - 48 * 24)) ] ||
    fail "the mix's first frame has $yellow yellow and $magenta magenta pixels"
  echo "fresh root: kelvane-mix $version runs and mixes the sample with the picture"
  local page
  page=$(run man -w kelvane-mix) || fail "man -w kelvane-mix finds no page"
  [ -s "$manroot$page" ] || fail "man -w kelvane-mix names $page, which is not there"
  echo "fresh root: man -w kelvane-mix: $page"
  SOURCE=$seen/source.avi SOURCE_DIR=$SOURCE_DIR KELVANE=$kelvane \
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash "$SOURCE_DIR/tests/package/installed_window.sh" ||
    fail "the installed window failed (screenshots in $E2E_OUT)"
}

# Without a fresh root: the package's files unpacked, run from there with this machine's libraries.
unpacked_checks() {
  echo "fresh root: cannot be made here: $1."
  echo "fresh root: running the same checks on the package unpacked into a temporary folder instead;"
  echo "fresh root: the purge is not checked (it needs the root)."
  local prefix=$work/unpacked
  dpkg-deb -x "$deb" "$prefix"
  run() { PATH=$prefix/usr/bin:$PATH MANPATH=$prefix/usr/share/man "$@"; }
  seen=$work/files
  here=$work/files
  manroot=
  kelvane=$prefix/usr/bin/kelvane
  check_program
  echo "PASS (unpacked package; no fresh root: $1)"
  exit 0
}
[ -z "$why_no_root" ] || unpacked_checks "$why_no_root"
for tool in debootstrap chroot mountpoint; do
  command -v "$tool" >/dev/null || unpacked_checks "$tool is missing (scripts/setup installs debootstrap)"
done

# The minimal root, made once and kept as a tar file (remade after 30 days): Debian 12 as
# debootstrap's minbase makes it, its package lists, and man-db for `man -w`.
in_root() {  # in the root's /tmp
  chroot "$root" /usr/bin/env -i -C /tmp PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}
apt_get() { in_root apt-get -q -y -o Acquire::Retries=3 -o Dpkg::Options::=--force-unsafe-io -o Dpkg::Use-Pty=0 "$@"; }
mount_root() {
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
}
unmount_root() { umount -R "$root/dev"; umount "$root/proc"; }
base=$cache/debian-12-minbase.tar
mkdir -p "$cache/debs"
exec 9>"$cache/.lock"
flock 9
if [ ! -s "$base" ] || [ -n "$(find "$base" -mtime +30)" ]; then
  echo "fresh root: making a minimal Debian 12 root with debootstrap (kept in $cache)"
  if ! debootstrap --variant=minbase --include=man-db bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1; then
    tail -n 5 "$work/debootstrap.log"
    for m in proc dev sys; do mountpoint -q "$root/$m" && umount -R "$root/$m"; done
    rm -rf --one-file-system "$root"
    flock -u 9
    unpacked_checks "debootstrap could not make a root (no network, or no mirror at $mirror)"
  fi
  cat >"$root/etc/apt/sources.list" <<SOURCES
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security bookworm-security main
SOURCES
  in_root apt-get clean
  tar -C "$root" --numeric-owner -cpf "$base.part" . && mv "$base.part" "$base"
  took "made the minimal root"
else
  mkdir -p "$root"
  tar -C "$root" --numeric-owner -xpf "$base"
  took "unpacked the minimal root kept in $cache"
fi
flock -u 9

mount_root
# Fresh: no package of ours, none of the build's.
build_deps=$(sed -n '/^Build-Depends:/,/^[A-Za-z-]*:/p' "$SOURCE_DIR/debian/control" | sed '1s/^Build-Depends://; /^[A-Za-z-]*:/d' |
  tr ',' '\n' | sed 's/[(|[].*//; s/^ *//; s/ *$//; s/^debhelper-compat$/debhelper/' | grep -v '^$')
[ -n "$build_deps" ] || fail "no Build-Depends read from debian/control"
installed() { in_root dpkg-query -W -f '${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
no_build_deps() {
  local p
  for p in $build_deps; do
    ! installed "$p" || fail "the root holds $p, a package of the build ($1)"
  done
}
no_build_deps "before the install"
! installed kelvane || fail "the fresh root already holds kelvane"

# The package lists are fresh for every run (they go stale); downloaded packages are kept.
if ! apt_get update --error-on=any >"$work/apt.log" 2>&1; then
  tail -n 5 "$work/apt.log"
  unmount_root
  unpacked_checks "apt-get update fails in the root (no network?)"
fi
took "updated the package lists"
cp -l "$cache/debs/"*.deb "$root/var/cache/apt/archives/" 2>/dev/null || cp "$cache/debs/"*.deb "$root/var/cache/apt/archives/" 2>/dev/null || true
cp "$deb" "$root/tmp/"
# Recommended packages stay out: what the package depends on must be enough.
apt_get install --no-install-recommends "./$(basename "$deb")" >"$work/install.log" 2>&1 <<<"" ||
  { tail -n 20 "$work/install.log"; fail "apt-get install ./$(basename "$deb") failed in the fresh root"; }
took "apt-get install ./$(basename "$deb"): $(grep -c '^Setting up' "$work/install.log") packages set up"
(flock 9; cp -n "$root/var/cache/apt/archives/"*.deb "$cache/debs/" 2>/dev/null || true) 9>"$cache/.lock"
no_build_deps "after the install"

run() { in_root "$@"; }
seen=/tmp/files
here=$root/tmp/files
manroot=$root
mkdir -p "$root/tmp/files" "$root/tmp/.X11-unix" /tmp/.X11-unix
cp "$work/files/source.avi" "$work/files/logo.png" "$root/tmp/files/"
chmod 1777 "$root/tmp/.X11-unix"
# The window reaches the virtual display through its socket folder, bound into the root.
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
kelvane=$work/kelvane-in-root
cat >"$kelvane" <<WRAPPER
#!/usr/bin/env bash
# Starts the root's kelvane on this display; exec keeps the process id the test waits on.
cp "\$XAUTHORITY" "$root/tmp/xauthority"
mkdir -p -m 0700 "$root/tmp/runtime-root"
exec chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root LANG=C.UTF-8 DISPLAY="\$DISPLAY" \
  XAUTHORITY=/tmp/xauthority XDG_RUNTIME_DIR=/tmp/runtime-root /usr/bin/kelvane "\$@"
WRAPPER
chmod +x "$kelvane"
check_program
took "checked kelvane-mix, its manual page and the window"

# Purge: nothing listed by the package is left but folders other packages own too, and an
# install and purge more leave the root's files exactly as they were.
in_root dpkg-query -L kelvane >"$work/package-files"
apt_get purge kelvane >"$work/purge.log" 2>&1 || { tail -n 20 "$work/purge.log"; fail "apt-get purge kelvane failed"; }
left=()
while IFS= read -r path; do
  [ "$path" != "/." ] || continue
  [ -e "$root$path" ] || [ -L "$root$path" ] || continue
  if [ -d "$root$path" ] && [ ! -L "$root$path" ] && in_root dpkg-query -S "$path" >/dev/null 2>&1; then continue; fi
  left+=("$path")
done <"$work/package-files"
[ ${#left[@]} -eq 0 ] || fail "apt-get purge kelvane left: ${left[*]}"
snapshot() {
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./sys -o -path ./tmp -o -path ./run -o -path ./root \
    -o -path ./var/cache -o -path ./var/log -o -path ./var/lib/apt -o -path ./var/lib/dpkg \) -prune -o -print | sort)
}
snapshot >"$work/before"
apt_get install --no-install-recommends "./$(basename "$deb")" >>"$work/install.log" 2>&1 <<<"" ||
  fail "the second install failed"
apt_get purge kelvane >>"$work/purge.log" 2>&1 || fail "the second purge failed"
snapshot >"$work/after"
diff "$work/before" "$work/after" >&2 || fail "an install and purge of kelvane changed the root's files (< before, > after)"
echo "fresh root: apt-get purge kelvane leaves none of its $(grep -c . "$work/package-files") paths behind"
took "checked the purge"
unmount_root
echo "PASS (fresh Debian 12 root; $((SECONDS - started)) s)"
