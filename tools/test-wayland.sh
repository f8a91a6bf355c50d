#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the game and runs it on headless Wayland desktops, GNOME Shell, KDE Plasma's KWin, sway,
# cage and Weston, keys through the compositor: the tests labelled "wayland". Needs root, or user namespaces for an ordinary user. Extra
# arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh test >/dev/null
tools/setup.sh wayland >/dev/null
# A build folder of its own, so that build/ stays as the README's test command left it.
cmake --preset wayland >/dev/null
cmake --build --preset wayland --parallel "$(nproc)" >/dev/null
ctest --preset wayland "$@"
