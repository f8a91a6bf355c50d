#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a new user and a distribution do, each on a pristine Debian 12: a minbase root made by
# mmdebstrap from this machine's own mirror (kept between runs in the user's cache, unpacked anew
# for each stage; tools/roots.sh). readme: the project cloned into the root, then, exactly as a new user types
# them, ./play.sh, whose title must show on an X server shared from this machine and which must
# end with status 0 on Escape, and ./test.sh, which must pass; and then tools/build-windows.sh,
# which must give the Windows zip and installer. debian: the source package built by sbuild in a
# pristine buildd root (unshare mode), then its autopkgtest (the installed game under a virtual X
# server) in a minbase root, and piuparts on the .deb (install, upgrade from the version before,
# remove, purge).
# Runs as root (mount and chroot need it).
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

# The game and the X server of the readme stage, then the roots (roots.sh's traps end the
# script on a signal, which runs this).
cleanup() {
  local status=$?
  set +e
  [ -n "$play" ] && kill -KILL "$play" 2>/dev/null
  tools/rig.sh stop "$x"
  rm -rf "$x"
  roots_cleanup
  exit "$status"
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
  roots_run chroot "$root" useradd --create-home player
  tar -C "$root/home/player" -xzf "$tarball"
  roots_run chroot "$root" chown -R player:player /home/player
  set +e
  message=$(roots_run chroot --userspec=player:player "$root" /usr/bin/env -i HOME=/home/player \
    PATH=/usr/bin:/bin bash -c "cd ~/$(basename "$tarball" .tar.gz) && ./play.sh" 2>&1 >/dev/null)
  status=$?
  set -e
  echo "./play.sh as a user without root or sudo: status $status, \"$message\"" >&2
  if [ "$status" != 1 ] || [ "$(wc -l <<<"$message")" != 1 ] ||
     [[ $message != "tools/setup.sh: missing packages: "*"install them as root"* ]]; then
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

# Says what a tool found, from the end of its log, and ends the script.
tool_failed() {  # tool_failed WHAT LOG
  echo "$1 failed; the end of its log:"
  tail -n 60 "$2"
  exit 1
}

debian_stage() {
  local version arch source dsc deb previous mirror
  version=$(basename "$tarball" .tar.gz)
  version=${version#rudevadud-}
  arch=$(dpkg --print-architecture)
  source=$work/source
  mkdir -p "$source" "$work/sbuild"
  tar -C "$source" -xzf "$tarball"
  (cd "$source" && dpkg-source --build "rudevadud-$version" >&2)
  dsc=$source/rudevadud_$version.dsc

  # sbuild in unshare mode: a pristine buildd root in user namespaces, which installs the
  # Build-Depends itself and builds as an unprivileged user, the unit, soak and files tests with it.
  roots_image buildd
  echo "Building $(basename "$dsc") with sbuild in a pristine root" >&2
  roots_run env -C "$work/sbuild" timeout 1800 sbuild --chroot-mode=unshare --chroot="$image" \
    --dist="$suite" --arch="$arch" --jobs="$(nproc)" --no-run-lintian --no-run-piuparts \
    --no-run-autopkgtest --no-apt-upgrade --no-apt-distupgrade "$dsc" >"$work/sbuild.log" 2>&1 ||
    tool_failed sbuild "$work/sbuild.log"
  deb=$work/sbuild/rudevadud_${version}_$arch.deb
  [ -s "$deb" ] || { echo "sbuild gave no $(basename "$deb")"; exit 1; }
  echo "fresh machine: sbuild built $(basename "$deb") ($(stat -c %s "$deb") bytes) after" \
    "$(( $(date +%s) - started )) s; its tests: $(grep -m 1 'tests passed' "$work/sbuild/rudevadud_${version}_$arch.build" ||
    echo 'no summary line')"

  # The package's autopkgtest, on the installed package in a pristine root of its own.
  new_root debian
  cp "$deb" "$root/root/"
  tar -C "$root/root" -xzf "$tarball"
  echo "Running the autopkgtest on the package in a pristine root" >&2
  root_apt update
  root_apt install -y --no-install-recommends autopkgtest
  in_root timeout 1200 autopkgtest "/root/$(basename "$deb")" "/root/rudevadud-$version" -- null >&2 ||
    { echo "the autopkgtest failed"; exit 1; }
  echo "fresh machine: the autopkgtest passed after $(( $(date +%s) - started )) s"

  # piuparts: install and purge, and an upgrade from the version before. That is this source under
  # a changelog entry of a lower version (the tree has no older release), built without its tests
  # and put in a local repository that piuparts' root sees.
  previous=$work/previous
  mkdir -p "$previous/repo"
  tar -C "$previous" -xzf "$tarball"
  sed -i "1s/($version)/($version~previous)/" "$previous/rudevadud-$version/debian/changelog"
  roots_run env -C "$previous/rudevadud-$version" DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" \
    timeout 1800 dpkg-buildpackage -us -uc -b --build-profiles=nocheck >"$work/previous.log" 2>&1 ||
    tool_failed "the build of the previous version" "$work/previous.log"
  mv "$previous/rudevadud_${version}~previous_$arch.deb" "$previous/repo/"
  (cd "$previous/repo" && dpkg-scanpackages . >Packages 2>/dev/null)
  roots_image minbase
  mirror=$(tools/debian-mirror.sh)
  echo "Running piuparts on $(basename "$deb")" >&2
  roots_run timeout 1200 piuparts --basetgz="$image" --distribution="$suite" --mirror="$mirror main" \
    --tmpdir="$work" --bindmount="$previous/repo" \
    --extra-repo="deb [trusted=yes] file://$previous/repo ./" "$deb" >"$work/piuparts.log" 2>&1 ||
    tool_failed piuparts "$work/piuparts.log"
  grep -q 'PASS: Installation, upgrade and purging tests' "$work/piuparts.log" ||
    tool_failed "piuparts' upgrade from $version~previous" "$work/piuparts.log"
  echo "fresh machine: sbuild, the autopkgtest and piuparts (install, upgrade from" \
    "$version~previous, remove, purge) passed in $(( $(date +%s) - started )) s"
}

# The source tarball both stages start from, made from this tree.
tarball=$(tools/source-tarball.sh "$work")
for stage in $stages; do
  "${stage}_stage"
done
