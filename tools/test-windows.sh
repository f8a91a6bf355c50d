#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Windows zip and installer (tools/build-windows.sh), then runs the game from them
# under Wine in the end-to-end rig, and reads the executable's resources there: the tests
# labelled "windows". Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
packages=$(tools/build-windows.sh | tail -n 2)
zip=$(head -n 1 <<<"$packages")
installer=$(tail -n 1 <<<"$packages")
tools/setup.sh wine >/dev/null
tools/setup.sh test >/dev/null
# A build folder of its own, so that build/ stays as the README's test command left it.
cmake -S . -B build-wine -DRUDEVADUD_BENCH=OFF -DRUDEVADUD_WINDOWS_ZIP="$zip" \
  -DRUDEVADUD_WINDOWS_INSTALLER="$installer" >/dev/null
cmake --build build-wine --target windows_tests --parallel "$(nproc)" >/dev/null
ctest --test-dir build-wine -L windows --output-on-failure "$@"
