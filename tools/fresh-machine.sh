#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a new user and a distribution do, each on a pristine Debian 12: a minbase root made with
# debootstrap from this machine's own mirror (kept between runs in the user's cache, unpacked anew
# for each stage). readme: the project cloned into the root, then, exactly as a new user types
# them, ./play.sh, whose title must show on an X server shared from this machine and which must
# end with status 0 on Escape, and ./test.sh, which must pass; and then tools/build-windows.sh,
# which must give the Windows zip and installer. debian: the source tarball unpacked in a root of its own, only
# build-essential and debian/control's Build-Depends installed, dpkg-buildpackage -us -uc -b as an
# ordinary user, then the package's autopkgtest (the installed game under a virtual X server).
# Runs as root (debootstrap and chroot need it).
# Usage: tools/fresh-machine.sh [readme|debian|all]   (default all)
set -euo pipefail
cd "$(dirname "$0")/.."
stages=${1:-all}
case "$stages" in readme | debian) ;; all) stages="readme debian" ;;
  *) echo "usage: tools/fresh-machine.sh [readme|debian|all]" >&2; exit 2 ;; esac
[ "$(id -u)" -eq 0 ] || { echo "fresh-machine.sh: run it as root" >&2; exit 1; }
tools/setup.sh fresh >&2

source tools/roots.sh fresh
play=""
x=$(mktemp -d /tmp/rudevadud-x-XXXXXX)  # the X server the play command is shown on

cleanup() {
  set +e
  [ -n "$play" ] && kill -KILL "$play" 2>/dev/null
  tools/rig.sh stop "$x"
  rm -rf "$x"
  roots_cleanup
}
trap cleanup EXIT

started=$(date +%s)
readme_stage() {
  # The source as the README's pristine steps get it on a machine without git: the release
  # tarball, unpacked with tar.
  new_root readme
  tar -C "$root/root" -xzf "$tarball"
  mv "$root/root/$(basename "$tarball" .tar.gz)" "$root/root/rudevadud"

  # A user who is neither root nor may use sudo is told in one line what to install.
  chroot "$root" useradd --create-home player
  tar -C "$root/home/player" -xzf "$tarball"
  chroot "$root" chown -R player:player /home/player
  set +e
  message=$(chroot --userspec=player:player "$root" /usr/bin/env -i HOME=/home/player \
    PATH=/usr/bin:/bin bash -c "cd ~/$(basename "$tarball" .tar.gz) && ./play.sh" 2>&1 >/dev/null)
  status=$?
  set -e
  echo "./play.sh as a user without root or sudo: status $status, \"$message\"" >&2
  if ! { [ "$status" = 1 ] && [ "$(wc -l <<<"$message")" = 1 ] &&
    [[ $message == "tools/setup.sh: missing packages: "*"install them as root"* ]]; }; then
    echo "expected status 1 and one line naming the missing packages"; exit 1
  fi

  # The play command, on an X server of this machine's whose socket the root shares.
  display=$(tools/rig.sh xvfb "$x")
  echo "Running ./play.sh in the fresh root on display $display" >&2
  in_root DISPLAY="$display" bash -c 'cd /root/rudevadud && ./play.sh' >"$work/play.log" 2>&1 &
  play=$!
  if ! tools/rig.sh title "$display" 900 "$play"; then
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
  in_root bash -c 'cd /root/rudevadud && timeout 1800 tools/build-windows.sh' >/dev/null
  zip=$(sed -n 's/^zip=//p' "$root/root/rudevadud/build-windows/manifest")
  installer=$(sed -n 's/^installer=//p' "$root/root/rudevadud/build-windows/manifest")
  [ -s "$root$zip" ] || { echo "tools/build-windows.sh gave no zip"; exit 1; }
  [ -s "$root$installer" ] || { echo "tools/build-windows.sh gave no installer"; exit 1; }
  echo "fresh machine: both README commands and the Windows build passed in" \
    "$(( $(date +%s) - started )) s ($(basename "$zip"), $(stat -c %s "$root$zip") bytes;" \
    "$(basename "$installer"), $(stat -c %s "$root$installer") bytes)"
}

debian_stage() {
  new_root debian
  local version arch
  version=$(basename "$tarball" .tar.gz)
  version=${version#rudevadud-}
  arch=$(dpkg --print-architecture)
  chroot "$root" useradd --create-home builder
  tar -C "$root/home/builder" -xzf "$tarball"
  chroot "$root" chown -R builder:builder /home/builder
  echo "Installing build-essential and the Build-Depends in a fresh root" >&2
  root_apt update
  root_apt install -y --no-install-recommends build-essential dpkg-dev
  root_apt build-dep -y --no-install-recommends "/home/builder/rudevadud-$version"
  echo "Running dpkg-buildpackage -us -uc -b as an ordinary user in the fresh root" >&2
  chroot --userspec=builder:builder "$root" /usr/bin/env -i HOME=/home/builder TERM=dumb \
    LANG=C.UTF-8 PATH=/usr/bin:/bin DEB_BUILD_OPTIONS="parallel=$(nproc)" \
    bash -c "cd /home/builder/rudevadud-$version && timeout 1800 dpkg-buildpackage -us -uc -b" >&2
  local deb=/home/builder/rudevadud_${version}_$arch.deb
  [ -s "$root$deb" ] || { echo "dpkg-buildpackage gave no $deb"; exit 1; }
  echo "Running the autopkgtest on the package in the fresh root" >&2
  root_apt install -y --no-install-recommends autopkgtest
  in_root timeout 1200 autopkgtest "$deb" "/home/builder/rudevadud-$version" -- null >&2 ||
    { echo "the autopkgtest failed"; exit 1; }
  echo "fresh machine: dpkg-buildpackage as a user and the autopkgtest passed in" \
    "$(( $(date +%s) - started )) s ($(basename "$deb"), $(stat -c %s "$root$deb") bytes)"
}

# The source tarball both stages start from, made from this tree.
tarball=$(tools/source-tarball.sh "$work")
for stage in $stages; do
  "${stage}_stage"
done
