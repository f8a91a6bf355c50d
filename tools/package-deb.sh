#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package as a distribution does: dpkg-buildpackage -us -uc -b on the unpacked
# source tarball (tools/source-tarball.sh) in BUILD_FOLDER, as the user who runs it, at the build
# time of tools/source-date-epoch.sh. The .deb, its -dbgsym package, .buildinfo and .changes land
# in BUILD_FOLDER; the .deb's path is the last line printed. DEB_BUILD_OPTIONS is passed on
# (nocheck leaves the tests out); parallel=<cores> is added when it names no parallel.
# ARCH, a Debian architecture other than this machine's (arm64, armhf), cross-builds the package
# for it with sbuild --host=ARCH in unshare mode, on a pristine Debian 12 buildd image made by
# mmdebstrap (tools/roots.sh): sbuild adds the architecture, installs Debian's cross toolchain and
# the Build-Depends in user namespaces, builds with the cross profile as an unprivileged user, and
# the unit tests run under qemu-user; this machine's apt set-up is left as it is. That needs
# subordinate ids for the user (tools/setup.sh cross gives root some).
# Usage: tools/package-deb.sh [ARCH] [BUILD_FOLDER]   (default build-deb/ or build-deb-ARCH/, made anew)
set -euo pipefail
cd "$(dirname "$0")/.."
native=$(dpkg --print-architecture)
arch=$native
# The list is read whole: grep -q leaving early would end dpkg-architecture by SIGPIPE, a
# failure under pipefail.
if [ $# -gt 0 ] && grep -qx -- "$1" <<<"$(dpkg-architecture -L)"; then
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
  tools/setup.sh cross >&2
  source tools/roots.sh cross
  roots_image buildd
  profiles=cross
  case " $DEB_BUILD_OPTIONS " in *" nocheck "*) profiles=cross,nocheck ;; esac
  tar -C "$build" -xzf "$tarball"
  (cd "$build" && dpkg-source --build "$(basename "$source")" >&2)
  # sbuild leaves out the tests of a cross build unless DEB_BUILD_OPTIONS is set, as it is here.
  echo "Cross-building for $arch with sbuild (profiles $profiles)" >&2
  # In this shell, not a subshell, so that a signal's trap ends sbuild at once.
  roots_run env -C "$build" timeout 3600 sbuild --host="$arch" --profiles="$profiles" \
    --chroot-mode=unshare --chroot="$image" --dist="$suite" --no-run-lintian --no-run-piuparts \
    --no-run-autopkgtest --no-apt-upgrade --no-apt-distupgrade "rudevadud_$version.dsc" >&2
fi
[ -s "$build/$deb" ] || { echo "package-deb.sh: dpkg-buildpackage gave no $build/$deb" >&2; exit 1; }
echo "$build/$deb"
