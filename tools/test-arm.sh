#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The game on ARM: cross-builds the Debian package for each architecture (tools/package-deb.sh
# ARCH) in one pristine multiarch root (tools/roots.sh), installs it with apt in a second one that
# has no build dependencies, and runs the tests labelled with the architecture: the installed game
# under qemu-user in the end-to-end rig, and the cross-built unit tests in the first root. The two
# packages hold the same files, so each is removed again before the next is installed. Needs root; this machine's apt set-up is left as it is.
# Usage: tools/test-arm.sh [ARCH...] [-- ctest arguments]   (default arm64 armhf)
set -euo pipefail
cd "$(dirname "$0")/.."
arches=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do arches+=("$1"); shift; done
[ "${1:-}" = -- ] && shift
[ ${#arches[@]} -gt 0 ] || arches=(arm64 armhf)
[ "$(id -u)" -eq 0 ] || { echo "test-arm.sh: run it as root" >&2; exit 1; }
tools/setup.sh cross >/dev/null
tools/setup.sh test >/dev/null
source tools/roots.sh arm
started=$(date +%s)
new_root multiarch
# Every architecture and toolchain at once: one index update, one install.
crossbuild=()
for arch in "${arches[@]}"; do
  in_root dpkg --add-architecture "$arch"
  crossbuild+=("crossbuild-essential-$arch")
done
root_apt update
root_apt install -y --no-install-recommends build-essential dpkg-dev qemu-user-static \
  "${crossbuild[@]}"
echo "test-arm.sh: the multiarch root is ready after $(( $(date +%s) - started )) s" >&2

debs=()
for arch in "${arches[@]}"; do
  began=$(date +%s)
  debs+=("$(RUDEVADUD_ROOT=$root tools/package-deb.sh "$arch" | tail -n 1)")
  echo "test-arm.sh: the $arch package built in $(( $(date +%s) - began )) s" >&2
done

# The packages are installed in a second pristine root, which has none of the build's libraries:
# what the game needs must come through its Depends. The first one's package lists and downloads
# are copied over, so that apt fetches nothing twice.
build_root=$root
new_root game
for arch in "${arches[@]}"; do in_root dpkg --add-architecture "$arch"; done
cp -a "$build_root/var/lib/apt/lists/." "$root/var/lib/apt/lists/"
cp -a "$build_root/var/cache/apt/archives/." "$root/var/cache/apt/archives/"
root_apt install -y --no-install-recommends qemu-user-static
# The rig's folders and the X sockets are under this machine's /tmp, at the same paths inside.
mount_into /tmp --bind /tmp
cmake -S . -B build-arm -DRUDEVADUD_BENCH=OFF -DRUDEVADUD_ARM_ROOT="$root" \
  -DRUDEVADUD_ARM_BUILD_ROOT="$build_root" \
  -DRUDEVADUD_ARM_ARCHES="$(IFS=';'; echo "${arches[*]}")" >/dev/null
cmake --build build-arm --target arm_tests --parallel "$(nproc)" >/dev/null
for i in "${!arches[@]}"; do
  arch=${arches[i]}
  began=$(date +%s)
  cp "${debs[i]}" "$root/root/"
  # The package's own Depends come with it; ALSA's PulseAudio plugin is the rig's sound path.
  root_apt install -y --no-install-recommends "/root/$(basename "${debs[i]}")" \
    "libasound2-plugins:$arch"
  roots_run ctest --test-dir build-arm -L "^$arch\$" --output-on-failure --no-tests=error "$@"
  root_apt remove -y "rudevadud:$arch"
  echo "test-arm.sh: the $arch package installed and tested in $(( $(date +%s) - began )) s" >&2
done
echo "test-arm.sh: ${arches[*]} built and tested in $(( $(date +%s) - started )) s" >&2
