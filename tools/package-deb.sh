#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package as a distribution does: dpkg-buildpackage -us -uc -b on the unpacked
# source tarball (tools/source-tarball.sh) in BUILD_FOLDER, as the user who runs it, at the build
# time of tools/source-date-epoch.sh. The .deb, its -dbgsym package, .buildinfo and .changes land
# in BUILD_FOLDER; the .deb's path is the last line printed. DEB_BUILD_OPTIONS is passed on
# (nocheck leaves the tests out); parallel=<cores> is added when it names no parallel.
# Usage: tools/package-deb.sh [BUILD_FOLDER]   (default build-deb/, made anew)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${1:-build-deb}")
tools/setup.sh package >&2
SOURCE_DATE_EPOCH=$(tools/source-date-epoch.sh)
export SOURCE_DATE_EPOCH
rm -rf "$build"
tarball=$(tools/source-tarball.sh "$build")
tar -C "$build" -xzf "$tarball"
source=${tarball%.tar.gz}
case " ${DEB_BUILD_OPTIONS:-} " in
  *" parallel="*) ;;
  *) DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$(nproc)"
     export DEB_BUILD_OPTIONS ;;
esac
(cd "$source" && timeout 3600 dpkg-buildpackage -us -uc -b >&2)
version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
deb=$build/rudevadud_${version}_$(dpkg --print-architecture).deb
[ -s "$deb" ] || { echo "package-deb.sh: dpkg-buildpackage gave no $deb" >&2; exit 1; }
echo "$deb"
