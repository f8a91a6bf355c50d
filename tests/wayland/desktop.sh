#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command (the Wayland desktop tests) where a headless desktop can run beside it: in
# private mount, network and process namespaces, since a desktop's Xwayland takes display :0 and
# abstract sockets, with private /tmp, /run and /dev/shm, a private system bus and a session bus
# of its own. Folders of the project under those three are bound back in. Whatever the command
# leaves running ends with the namespace. The command starts the desktop itself.
# Usage: tests/wayland/desktop.sh COMMAND [ARGUMENT...]
set -euo pipefail
if [ "${RUDEVADUD_IN_DESKTOP_NAMESPACES:-}" != yes ]; then
  # As root the namespaces are the machine's own kind; as a user, inside a user namespace.
  map=()
  [ "$(id -u)" -eq 0 ] || map=(--map-root-user)
  exec unshare "${map[@]}" --mount --net --pid --fork --mount-proc --kill-child \
    env RUDEVADUD_IN_DESKTOP_NAMESPACES=yes "$0" "$@"
fi

# The project's folders that the private /tmp, /run and /dev/shm would hide: held open, then
# bound back in from their open descriptors (taken as they are: mount would otherwise resolve
# the descriptor's name, which leads to the new, empty folder).
project=$(cd "$(dirname "$0")/../.." && pwd)
folders=()
for folder in "$project" "$(cd "$(dirname "$1")" && pwd)" "$PWD"; do
  case "$folder/" in /tmp/* | /run/* | /dev/shm/*) folders+=("$folder") ;; esac
done
mount --make-rprivate /
for i in "${!folders[@]}"; do eval "exec $((10 + i))<\"\${folders[$i]}\""; done
mount -t tmpfs -o mode=1777 tmpfs /tmp
mount -t tmpfs -o mode=0755 tmpfs /run
mount -t tmpfs -o mode=1777 tmpfs /dev/shm
for i in "${!folders[@]}"; do
  mkdir -p "${folders[$i]}"
  mount --bind --no-canonicalize "/proc/$$/fd/$((10 + i))" "${folders[$i]}"
  eval "exec $((10 + i))<&-"
done
cd "$PWD"

# GNOME Shell asks the system bus for its seat and session; a bus with no services answers that
# there are none, which it takes in its stride.
uid=$(id -u)
mkdir -p /run/dbus "/run/user/$uid" /tmp/.X11-unix
chmod 0700 "/run/user/$uid"
chmod 1777 /tmp/.X11-unix
cat >/run/dbus/system.conf <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file=/run/dbus/system.conf --nofork --nopidfile 2>/run/dbus/log &
system_bus=$!
trap 'kill "$system_bus" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -S /run/dbus/system_bus_socket ] && break; sleep 0.05; done
export XDG_RUNTIME_DIR=/run/user/$uid
status=0
timeout 1200 dbus-run-session -- "$@" || status=$?
exit "$status"
