#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's two commands on a pristine Debian 12: a minbase root made with debootstrap from
# this machine's own mirror (kept between runs in the user's cache, unpacked anew each run), the
# project cloned into it, then, exactly as a new user types them, ./play.sh, whose title must show
# on an X server shared from this machine and which must end with status 0 on Escape, and
# ./test.sh, which must pass; and then tools/build-windows.sh, which must give the Windows zip and
# installer.
# Runs as root (debootstrap and chroot need it).
# Usage: tools/fresh-machine.sh
set -euo pipefail
cd "$(dirname "$0")/.."
project=$PWD
[ "$(id -u)" -eq 0 ] || { echo "fresh-machine.sh: run it as root" >&2; exit 1; }
tools/setup.sh fresh >&2

suite=bookworm
cache=${XDG_CACHE_HOME:-$HOME/.cache}/rudevadud
image=$cache/$suite-minbase.tar.gz
work=$(mktemp -d /tmp/rudevadud-fresh-XXXXXX)
root=$work/root
mounts=()
xvfb=""
play=""

cleanup() {
  set +e
  [ -n "$play" ] && kill -KILL "$play" 2>/dev/null
  [ -n "$xvfb" ] && kill -TERM "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  # Whatever the commands left running inside the root, then its mounts, innermost first.
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ] && kill -KILL "$pid" 2>/dev/null
  done
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[i]}"; done
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT

started=$(date +%s)
if [ ! -s "$image" ]; then
  mirror=$(tools/debian-mirror.sh)
  echo "Bootstrapping Debian $suite (minbase) from $mirror" >&2
  mkdir -p "$cache" "$work/bootstrap"
  timeout 1200 debootstrap --variant=minbase "$suite" "$work/bootstrap" "$mirror" >&2
  tar -C "$work/bootstrap" -czf "$image.part" .
  mv "$image.part" "$image"
  rm -rf --one-file-system "$work/bootstrap"
fi
mkdir -p "$root"
tar -C "$root" -xzf "$image"
cp /etc/resolv.conf "$root/etc/resolv.conf"

mount_into() {  # mount_into WHERE mount-arguments...
  local where=$root$1
  shift
  mkdir -p "$where"
  mount "$@" "$where"
  mounts+=("$where")
  # Private, so that what is mounted inside a bound folder never shows on this machine's own
  # (where / is shared, as systemd makes it, a bind would pass its mounts back).
  mount --make-private "$where"
}
mount_into /proc -t proc proc
mount_into /sys -t sysfs sysfs
mount_into /dev --bind /dev
mount_into /dev/pts -t devpts devpts -o newinstance,ptmxmode=0666
mount_into /dev/shm -t tmpfs tmpfs
mount_into /tmp -t tmpfs tmpfs
mkdir -p /tmp/.X11-unix
mount_into /tmp/.X11-unix --bind /tmp/.X11-unix

git clone --quiet "$project" "$root/root/rudevadud"

# Runs a command in the root as a new user's shell would, with nothing of this machine's set-up
# (NAME=value words before the command add to its environment).
in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}

# The play command, on an X server of this machine's whose socket the root shares.
Xvfb -displayfd 1 -screen 0 640x480x24 -nolisten tcp >"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=:$(head -n 1 "$work/display")
[ "$display" != ":" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
echo "Running ./play.sh in the fresh root on display $display" >&2
in_root DISPLAY="$display" bash -c 'cd /root/rudevadud && ./play.sh' >"$work/play.log" 2>&1 &
play=$!
shown=no
for _ in $(seq 900); do
  if ! kill -0 "$play" 2>/dev/null; then break; fi
  xwd -root -silent -display "$display" | convert xwd:- "$work/screen.png" 2>/dev/null &&
    [ "$(compare -metric AE "$work/screen.png" docs/title.png null: 2>&1)" = 0 ] &&
    { shown=yes; break; }
  sleep 1
done
if [ "$shown" != yes ]; then
  echo "the play command did not show the title"; tail -n 40 "$work/play.log"; exit 1
fi
echo "The title is shown; pressing Escape" >&2
DISPLAY=$display xdotool keydown Escape
status=timeout
for _ in $(seq 50); do
  if ! kill -0 "$play" 2>/dev/null; then
    wait "$play" && status=0 || status=$?
    break
  fi
  sleep 0.1
done
DISPLAY=$display xdotool keyup Escape || true
play=""
[ "$status" = 0 ] || { echo "the play command ended with $status"; tail -n 40 "$work/play.log"; exit 1; }
echo "./play.sh showed the title and ended with status 0 on Escape" >&2

echo "Running ./test.sh in the fresh root" >&2
in_root bash -c 'cd /root/rudevadud && timeout 3600 ./test.sh'
echo "./test.sh passed after $(( $(date +%s) - started )) s" >&2

# The Windows zip from the same clean tree: one command, nothing but Debian's packages.
echo "Running tools/build-windows.sh in the fresh root" >&2
packages=$(in_root bash -c 'cd /root/rudevadud && timeout 1800 tools/build-windows.sh' | tail -n 2)
zip=$(head -n 1 <<<"$packages")
installer=$(tail -n 1 <<<"$packages")
[ -s "$root$zip" ] || { echo "tools/build-windows.sh gave no zip"; exit 1; }
[ -s "$root$installer" ] || { echo "tools/build-windows.sh gave no installer"; exit 1; }
echo "fresh machine: both README commands and the Windows build passed in" \
  "$(( $(date +%s) - started )) s ($(basename "$zip"), $(stat -c %s "$root$zip") bytes;" \
  "$(basename "$installer"), $(stat -c %s "$root$installer") bytes)"
