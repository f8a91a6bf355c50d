#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package as a distribution does: dpkg-buildpackage -us -uc -b on the unpacked
# source tarball (tools/source-tarball.sh) in BUILD_FOLDER, as the user who runs it, at the build
# time of tools/source-date-epoch.sh. The .deb, its -dbgsym package, .buildinfo and .changes land
# in BUILD_FOLDER; the .deb's path is the last line printed. DEB_BUILD_OPTIONS is passed on
# (nocheck leaves the tests out); parallel=<cores> is added when it names no parallel.
# ARCH, a Debian architecture other than this machine's (arm64, armhf), cross-builds the package
# for it the Debian way, dpkg-buildpackage -a ARCH with the cross profile, in a pristine Debian
# 12 root (tools/roots.sh) with the architecture added, Debian's cross toolchain and the
# architecture's libraries, so that this machine's apt set-up is left as it is; the unit tests
# run under qemu-user. That needs root. RUDEVADUD_ROOT=<folder> builds in a root already made
# (tools/test-arm.sh shares one), where the build tree stays in /home/builder/ARCH.
# Usage: tools/package-deb.sh [ARCH] [BUILD_FOLDER]   (default build-deb/ or build-deb-ARCH/, made anew)
set -euo pipefail
cd "$(dirname "$0")/.."
native=$(dpkg --print-architecture)
arch=$native
if [ $# -gt 0 ] && dpkg-architecture -L | grep -qx -- "$1"; then
  arch=$1
  shift
fi
if [ "$arch" = "$native" ]; then build=$(realpath -m "${1:-build-deb}")
else build=$(realpath -m "${1:-build-deb-$arch}"); fi
tools/setup.sh package >&2
SOURCE_DATE_EPOCH=$(tools/source-date-epoch.sh)
export SOURCE_DATE_EPOCH
rm -rf "$build"
tarball=$(tools/source-tarball.sh "$build")
case " ${DEB_BUILD_OPTIONS:-} " in
  *" parallel="*) ;;
  *) DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$(nproc)"
     export DEB_BUILD_OPTIONS ;;
esac
source=${tarball%.tar.gz}
version=$(tar -xzOf "$tarball" "$(basename "$source")/debian/changelog" |
  dpkg-parsechangelog -l - -S Version)
deb=rudevadud_${version}_$arch.deb

if [ "$arch" = "$native" ]; then
  tar -C "$build" -xzf "$tarball"
  (cd "$source" && timeout 3600 dpkg-buildpackage -us -uc -b >&2)
else
  [ "$(id -u)" -eq 0 ] || { echo "package-deb.sh: a cross build for $arch needs root" >&2; exit 1; }
  tools/setup.sh cross >&2
  source tools/roots.sh cross
  if [ -n "${RUDEVADUD_ROOT:-}" ]; then root=$RUDEVADUD_ROOT; else new_root cross; fi
  profiles=cross
  case " $DEB_BUILD_OPTIONS " in *" nocheck "*) profiles=cross,nocheck ;; esac
  if ! in_root dpkg --print-foreign-architectures | grep -qx -- "$arch"; then
    in_root dpkg --add-architecture "$arch"
    root_apt update
  fi
  root_apt install -y --no-install-recommends build-essential dpkg-dev "crossbuild-essential-$arch"
  in_root id builder >/dev/null 2>&1 || in_root useradd --create-home builder
  home=/home/builder/$arch
  rm -rf "$root$home"
  mkdir -p "$root$home"
  tar -C "$root$home" -xzf "$tarball"
  chroot "$root" chown -R builder:builder "$home"
  echo "Installing the Build-Depends for $arch" >&2
  root_apt build-dep -y --no-install-recommends -a "$arch" -P "$profiles" \
    "$home/$(basename "$source")"
  echo "Running dpkg-buildpackage -a $arch -P $profiles as an ordinary user in the root" >&2
  roots_run chroot --userspec=builder:builder "$root" /usr/bin/env -i HOME=/home/builder TERM=dumb \
    LANG=C.UTF-8 PATH=/usr/bin:/bin DEB_BUILD_OPTIONS="$DEB_BUILD_OPTIONS" \
    SOURCE_DATE_EPOCH="$SOURCE_DATE_EPOCH" bash -c "cd '$home/$(basename "$source")' &&
      timeout 3600 dpkg-buildpackage -us -uc -b -a '$arch' --build-profiles='$profiles'" >&2
  cp "$root$home"/*.deb "$root$home"/*.buildinfo "$root$home"/*.changes "$build/"
  tar -C "$build" -xzf "$tarball"
fi
[ -s "$build/$deb" ] || { echo "package-deb.sh: dpkg-buildpackage gave no $build/$deb" >&2; exit 1; }
echo "$build/$deb"
