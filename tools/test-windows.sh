#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the Windows game from its zip and installer under Wine in the end-to-end rig, and reads the
# executable's resources there: the tests labelled "windows". The zip and installer are those of
# a release that tools/release.sh made in RELEASE_FOLDER where one is given (what ships is what is
# tested), else a new tools/build-windows.sh build's. Extra arguments go to ctest.
# Usage: tools/test-windows.sh [--release RELEASE_FOLDER] [CTEST_ARGUMENTS...]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = --release ]; then
  release=${2:?usage: tools/test-windows.sh [--release RELEASE_FOLDER] [CTEST_ARGUMENTS...]}
  shift 2
  release=$(realpath "$release")
  zips=("$release"/rudevadud-*-win64.zip) installers=("$release"/rudevadud-*-win64-setup.exe)
  [ ${#zips[@]} = 1 ] && [ -f "${zips[0]}" ] && [ ${#installers[@]} = 1 ] &&
    [ -f "${installers[0]}" ] ||
    { echo "test-windows.sh: $release holds no one Windows zip and installer" >&2; exit 1; }
  zip=${zips[0]} installer=${installers[0]}
  (cd "$release" && sha256sum --check --status --ignore-missing SHA256SUMS) ||
    { echo "test-windows.sh: $release does not hold the release's own files" >&2; exit 1; }
else
  tools/build-windows.sh build-windows >/dev/null
  zip=$(sed -n 's/^zip=//p' build-windows/manifest)
  installer=$(sed -n 's/^installer=//p' build-windows/manifest)
fi
tools/setup.sh wine >/dev/null
tools/setup.sh test >/dev/null
# A build folder of its own, so that build/ stays as the README's test command left it.
cmake --preset wine -DRUDEVADUD_WINDOWS_ZIP="$zip" -DRUDEVADUD_WINDOWS_INSTALLER="$installer" \
  >/dev/null
cmake --build --preset wine --parallel "$(nproc)" >/dev/null
ctest --preset windows "$@"
