# SPDX-License-Identifier: MIT
# Pristine Debian 12 roots, sourced by the scripts that work in one: a minbase image made by
# mmdebstrap from this machine's own mirror, kept between runs in the user's cache, unpacked anew
# into a private work folder for each root. Needs root (mount, chroot).
# Usage: source tools/roots.sh NAME   (the work folder is /tmp/rudevadud-NAME-XXXXXX)
# Every command given to roots_run or in_root runs in a PID and mount namespace of its own, where
# the root has its file systems: nothing is ever mounted on this machine, and what the command
# leaves running or mounted ends with it (with the namespace), also when this script is killed.
# Sourcing it sets the script's exit trap, and traps for HUP, INT and TERM, which end the command
# and remove the roots on every path; a script with more to end calls roots_cleanup from a trap of
# its own.

# shellcheck shell=bash
suite=bookworm
cache=${XDG_CACHE_HOME:-$HOME/.cache}/rudevadud
image=""
work=$(mktemp -d "/tmp/rudevadud-$1-XXXXXX")
root=""
roots_child=""

# Ends the command that roots_run waits for, if any: a termination request first, which the
# namespace's first process passes on to it (sbuild, mmdebstrap and piuparts tidy up their own
# folders then); after ten seconds KILL to that first process, which the kernel passes on to
# every process in the namespace. Then removes the work folder, unless something outside these
# namespaces has mounted in it. Says on stderr what it could not undo, and returns 0. Calling it
# twice is harmless.
roots_cleanup() {
  local - first
  set +e
  [ -d "$work" ] || return 0
  if [ -n "$roots_child" ]; then
    first=$(pgrep -P "$roots_child")
    if [ -n "$first" ]; then
      kill -TERM "$first" 2>/dev/null
      roots_wait_child 100 || kill -KILL "$first" 2>/dev/null
    fi
    roots_wait_child 100 || echo "roots.sh: the command $roots_child did not end" >&2
  fi
  # A bind of this machine's /tmp is on the same file system as the folder, so nothing is
  # removed while any mount is left in it.
  if [ -n "$(roots_mounts)" ]; then
    echo "roots.sh: $work keeps mounts made outside its namespaces, so it stays" >&2
  else
    rm -rf --one-file-system "$work" || echo "roots.sh: could not remove $work" >&2
  fi
  return 0
}

# Waits TENTHS tenths of a second at most for roots_run's command (its unshare, which ends with
# the namespace's first process) to end; whether it has.
roots_wait_child() {
  local _
  for _ in $(seq "$1"); do
    kill -0 "$roots_child" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

# The mount points under the work folder on this machine, deepest first.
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

# The first process of roots_run's namespaces: mounts the root's file systems (ROOT, its first
# argument, when there is one), then runs the command as its child with this shell's input and
# waits for it, passing a termination request on. When it ends, the kernel ends every process
# left in the namespace, and the namespace's mounts go with the last of them.
# shellcheck disable=SC2016  # expanded by that shell
roots_first='set -eu
root=$1
shift
if [ -n "$root" ]; then
  mount -t proc proc "$root/proc"
  mount -t sysfs sysfs "$root/sys"
  mount --bind /dev "$root/dev"
  mount -t devpts devpts -o newinstance,ptmxmode=0666 "$root/dev/pts"
  mount -t tmpfs tmpfs "$root/dev/shm"
  mount --bind /tmp "$root/tmp"
fi
trap '"'"'kill -TERM "$child" 2>/dev/null || true'"'"' TERM
"$@" <&0 &
child=$!
status=0
wait "$child" || status=$?
while kill -0 "$child" 2>/dev/null; do wait "$child" || status=$?; done
exit "$status"'

# Runs a command in a PID and mount namespace of its own (the root's file systems mounted there,
# once there is a root) and waits for it in the background, so that a signal's trap runs at once
# rather than when the command ends (the cleanup then ends the command). The namespace is also
# ended when the shell that runs this ends, however it ends (the parent-death signal).
roots_run() {
  setpriv --pdeathsig KILL unshare --pid --mount --fork --kill-child --mount-proc \
    bash -c "$roots_first" roots "$root" "$@" &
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

# A new root from the image in $work/NAME; the commands run in it (in_root, roots_run) have the
# system's file systems there and this machine's /tmp: an X server started inside then sees which
# displays are taken (their lock files are there, and the sockets, which are also in the network
# namespace the root shares), and a program inside reaches one of this machine's.
new_root() {  # new_root NAME
  roots_image minbase
  root=$work/$1
  mkdir -p "$root"
  tar -C "$root" -xzf "$image"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  mkdir -p "$root/proc" "$root/sys" "$root/dev" "$root/tmp"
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
