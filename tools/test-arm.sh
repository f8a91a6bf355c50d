#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The game on ARM: cross-builds the Debian package for each architecture with sbuild
# (tools/package-deb.sh ARCH), whose build runs the unit tests under qemu-user, then installs the
# packages with apt in a pristine multiarch root (tools/roots.sh) that has no build dependencies,
# and runs the tests labelled with the architecture there: the installed game under qemu-user in
# the end-to-end rig. The two packages hold the same files, so each is removed again before the
# next is installed. Needs root; this machine's apt set-up is left as it is.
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
debs=()
for arch in "${arches[@]}"; do
  began=$(date +%s)
  debs+=("$(tools/package-deb.sh "$arch" "build-deb-$arch" | tail -n 1)")
  echo "test-arm.sh: the $arch package built by sbuild, its unit tests run, in" \
    "$(( $(date +%s) - began )) s" >&2
done

# The packages are installed in a pristine root, which has none of the build's libraries: what
# the game needs must come through its Depends.
new_root game
for arch in "${arches[@]}"; do in_root dpkg --add-architecture "$arch"; done
root_apt update
root_apt install -y --no-install-recommends qemu-user-static
cmake -S . -B build-arm -DRUDEVADUD_BENCH=OFF -DRUDEVADUD_ARM_ROOT="$root" \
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
