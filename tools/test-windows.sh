#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Windows zip and installer (tools/build-windows.sh), then runs the game from them
# under Wine in the end-to-end rig, and reads the executable's resources there: the tests
# labelled "windows". Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/build-windows.sh build-windows >/dev/null
zip=$(sed -n 's/^zip=//p' build-windows/manifest)
installer=$(sed -n 's/^installer=//p' build-windows/manifest)
tools/setup.sh wine >/dev/null
tools/setup.sh test >/dev/null
# A build folder of its own, so that build/ stays as the README's test command left it.
cmake --preset wine -DRUDEVADUD_WINDOWS_ZIP="$zip" -DRUDEVADUD_WINDOWS_INSTALLER="$installer" \
  >/dev/null
cmake --build --preset wine --parallel "$(nproc)" >/dev/null
ctest --preset windows "$@"
