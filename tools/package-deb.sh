#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package from a clean build folder with Debian's own build flags (hardening
# on), in Debian's games layout, the executable stripped; prints the .deb's path on its last line.
# Usage: tools/package-deb.sh [BUILD_FOLDER]   (default build-deb/, made anew)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${1:-build-deb}")
tools/setup.sh package >&2
rm -rf "$build"
# The flags a Debian package is built with; CMake reads CXXFLAGS and LDFLAGS but not CPPFLAGS,
# which holds the fortification, so it goes with the compiler flags.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=None -DRUDEVADUD_TESTS=OFF -DRUDEVADUD_BENCH=OFF \
  -DRUDEVADUD_DEBIAN=ON -DRUDEVADUD_BINDIR=games -DRUDEVADUD_DATADIR=share/games/rudevadud >&2
cmake --build "$build" --parallel "$(nproc)" >&2
# Stripped as Debian strips: the symbols and the compiler's notes go, cpack's own strip follows.
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$build/rudevadud"
(cd "$build" && cpack >&2)
ls "$build"/rudevadud_*.deb
