# SPDX-License-Identifier: MIT
# Pristine Debian 12 roots, sourced by the scripts that work in one: a minbase image made by
# mmdebstrap from this machine's own mirror, kept between runs in the user's cache, unpacked anew
# into a private work folder for each root. Needs root (mount, chroot).
# Usage: source tools/roots.sh NAME   (the work folder is /tmp/rudevadud-NAME-XXXXXX)
# Sourcing it sets the script's exit trap, and traps for HUP, INT and TERM, which remove the roots
# on every path; a script with more to end calls roots_cleanup from a trap of its own.

# shellcheck shell=bash
suite=bookworm
cache=${XDG_CACHE_HOME:-$HOME/.cache}/rudevadud
image=""
work=$(mktemp -d "/tmp/rudevadud-$1-XXXXXX")
root=""
roots_child=""

# Ends what the commands left running inside the roots, then every mount under the work folder,
# innermost first, and removes the folder. Each step goes on whatever the one before met (a mount
# already gone, a process already ended), so that one stale mount leaves nothing else behind; it
# says on stderr what it could not undo, and returns 0. Calling it twice is harmless.
roots_cleanup() {
  local - pid target
  set +e
  [ -d "$work" ] || return 0
  [ -n "$roots_child" ] && kill -TERM "$roots_child" 2>/dev/null
  for pid in /proc/[0-9]*; do
    case "$(readlink "$pid/root" 2>/dev/null)" in "$work"/*) kill -KILL "${pid#/proc/}" 2>/dev/null ;; esac
  done
  # What this script mounted and anything mounted below it since, deepest first.
  while IFS= read -r target; do
    umount -l "$target" 2>/dev/null || echo "roots.sh: could not unmount $target" >&2
  done < <(roots_mounts)
  # A bind of this machine's /tmp is on the same file system as the folder, so nothing is
  # removed while any mount is left in it.
  if [ -n "$(roots_mounts)" ]; then
    echo "roots.sh: $work keeps mounts, so it stays" >&2
  else
    rm -rf --one-file-system "$work" || echo "roots.sh: could not remove $work" >&2
  fi
  return 0
}

# The mount points under the work folder, deepest first.
roots_mounts() {
  awk -v w="$work/" 'index($5, w) == 1 { print length($5) "\t" $5 }' /proc/self/mountinfo |
    sort -rn | cut -f 2-
}

# The exit trap of a script that sources this: the cleanup, then the script's own status; an
# interrupt, a hang-up or a termination ends the script there, which runs it too.
roots_exit() {
  local status=$?
  roots_cleanup
  exit "$status"
}
trap roots_exit EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Runs a command and waits for it in the background, so that a signal's trap runs at once rather
# than when the command ends (the cleanup then ends the command).
roots_run() {
  "$@" &
  roots_child=$!
  local status=0
  wait "$roots_child" || status=$?
  roots_child=""
  return "$status"
}

# The cached image of a variant (default minbase; buildd has build-essential, for sbuild), made by
# mmdebstrap first if there is none; its path is in $image.
roots_image() {  # roots_image [VARIANT]
  local variant=${1:-minbase} mirror
  image=$cache/$suite-$variant.mmdebstrap.tar.gz
  [ -s "$image" ] && return 0
  mirror=$(tools/debian-mirror.sh)
  echo "Making a Debian $suite $variant image with mmdebstrap from $mirror" >&2
  mkdir -p "$cache"
  roots_run timeout 1200 mmdebstrap --quiet --variant="$variant" "$suite" "$work/image.tar.gz" \
    "$mirror" >&2
  mv "$work/image.tar.gz" "$image"
}

mount_into() {  # mount_into WHERE mount-arguments...
  local where=$root$1
  shift
  mkdir -p "$where"
  mount "$@" "$where"
  # Private, so that what is mounted inside a bound folder never shows on this machine's own
  # (where / is shared, as systemd makes it, a bind would pass its mounts back).
  mount --make-private "$where"
}

# A new root from the image in $work/NAME, with the system's file systems and this machine's /tmp:
# an X server started inside then sees which displays are taken (their lock files are there, and
# the sockets, which are also in the network namespace the root shares), and a program inside
# reaches one of this machine's.
new_root() {  # new_root NAME
  roots_image minbase
  root=$work/$1
  mkdir -p "$root"
  tar -C "$root" -xzf "$image"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  mount_into /proc -t proc proc
  mount_into /sys -t sysfs sysfs
  mount_into /dev --bind /dev
  mount_into /dev/pts -t devpts devpts -o newinstance,ptmxmode=0666
  mount_into /dev/shm -t tmpfs tmpfs
  mount_into /tmp --bind /tmp
}

# Runs a command in the root as a new user's shell would, with nothing of this machine's set-up
# (NAME=value words before the command add to its environment).
in_root() {
  roots_run chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}

# apt-get in the root, non-interactive, waiting a while for its lock, with a time limit.
root_apt() {
  in_root DEBIAN_FRONTEND=noninteractive timeout 1200 apt-get -o DPkg::Lock::Timeout=600 "$@" >&2
}
