# SPDX-License-Identifier: MIT
# Pristine Debian 12 roots, sourced by the scripts that work in one: a minbase root made with
# debootstrap from this machine's own mirror, kept between runs in the user's cache, unpacked
# anew into a private work folder for each root. Needs root (debootstrap, mount, chroot).
# Usage: source tools/roots.sh NAME   (the work folder is /tmp/rudevadud-NAME-XXXXXX)

# shellcheck shell=bash
suite=bookworm
cache=${XDG_CACHE_HOME:-$HOME/.cache}/rudevadud
image=$cache/$suite-minbase.tar.gz
work=$(mktemp -d "/tmp/rudevadud-$1-XXXXXX")
root=""
mounts=()

# Ends what the commands left running inside the roots, then their mounts, innermost first, and
# removes the work folder.
roots_cleanup() {
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    case "$(readlink "/proc/$pid/root" 2>/dev/null)" in "$work"/*) kill -KILL "$pid" 2>/dev/null ;; esac
  done
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[i]}"; done
  mounts=()
  rm -rf --one-file-system "$work"
}

# The cached image, bootstrapped first if there is none.
roots_image() {
  [ -s "$image" ] && return 0
  local mirror
  mirror=$(tools/debian-mirror.sh)
  echo "Bootstrapping Debian $suite (minbase) from $mirror" >&2
  mkdir -p "$cache" "$work/bootstrap"
  timeout 1200 debootstrap --variant=minbase "$suite" "$work/bootstrap" "$mirror" >&2
  tar -C "$work/bootstrap" -czf "$image.part" .
  mv "$image.part" "$image"
  rm -rf --one-file-system "$work/bootstrap"
}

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

# A new root from the image in $work/NAME, with the system's file systems and the X socket folder.
new_root() {  # new_root NAME
  roots_image
  root=$work/$1
  mkdir -p "$root"
  tar -C "$root" -xzf "$image"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  mount_into /proc -t proc proc
  mount_into /sys -t sysfs sysfs
  mount_into /dev --bind /dev
  mount_into /dev/pts -t devpts devpts -o newinstance,ptmxmode=0666
  mount_into /dev/shm -t tmpfs tmpfs
  mount_into /tmp -t tmpfs tmpfs
  mkdir -p /tmp/.X11-unix
  mount_into /tmp/.X11-unix --bind /tmp/.X11-unix
}

# Runs a command in the root as a new user's shell would, with nothing of this machine's set-up
# (NAME=value words before the command add to its environment).
in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}

# apt-get in the root, non-interactive, waiting a while for its lock, with a time limit.
root_apt() {
  in_root DEBIAN_FRONTEND=noninteractive timeout 1200 apt-get -o DPkg::Lock::Timeout=600 "$@" >&2
}
