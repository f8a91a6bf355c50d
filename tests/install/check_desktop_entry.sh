#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the game under a prefix of its own, as into ~/.local, checks that its desktop entry is
# valid and has its keywords, and starts the game as a desktop would from that entry, with
# systemd's default PATH, which lacks the prefix's binary folder: the title must show and Escape
# must end the game with status 0 (the package's autopkgtest, given this entry).
# Usage: check_desktop_entry.sh SOURCE_FOLDER BUILD_FOLDER
set -euo pipefail
# shellcheck source=tests/install/common.sh
source "$(dirname "$0")/common.sh" entry "$@"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
entry=$work/prefix/share/applications/org.example.rudevadud.desktop
desktop-file-validate "$entry" || { echo "desktop-file-validate found faults in $entry"; exit 1; }
echo "desktop-file-validate: ok"
# Desktops find the game by its keywords too (a launcher's search for "arcade" or "bricks").
keywords=$(sed -n 's/^Keywords=//p' "$entry")
[ -n "${keywords//;/}" ] || { echo "the desktop entry has no Keywords"; exit 1; }
echo "Keywords: $keywords"
mkdir "$work/run"
(cd "$source" && RUDEVADUD_DESKTOP_ENTRY=$entry AUTOPKGTEST_TMP=$work/run debian/tests/title-and-escape)
