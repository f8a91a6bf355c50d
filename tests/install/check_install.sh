#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the game into a staging folder with DESTDIR, checks the files, runs the installed
# launcher through a link from an unrelated folder under the end-to-end rig, and checks its
# data-folder message.
# Usage: check_install.sh BUILD_FOLDER
set -euo pipefail
build=$(cd "$1" && pwd)
stage=$(mktemp -d /tmp/rudevadud-install-XXXXXX)
trap 'rm -rf "$stage"' EXIT
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
prefix=$(cached CMAKE_INSTALL_PREFIX)
# The layout this build was configured with (the Debian package's is games/, share/games/...).
bindir=$(cached RUDEVADUD_BINDIR)
datadir=$(cached RUDEVADUD_DATADIR)
DESTDIR="$stage" cmake --install "$build" >/dev/null
root="$stage$prefix"

expected="$bindir/rudevadud
lib/games/rudevadud/rudevadud
share/applications/org.example.rudevadud.desktop
share/doc/rudevadud/LICENSE
share/icons/hicolor/256x256/apps/rudevadud.png
share/icons/hicolor/48x48/apps/rudevadud.png
share/man/man6/rudevadud.6.gz
share/metainfo/org.example.rudevadud.metainfo.xml
$datadir/applause.wav
$datadir/beep1.wav
$datadir/glass_break.wav
$datadir/mm_1up_sfx.wav"
actual=$(cd "$root" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
if [ "$actual" != "$(LC_ALL=C sort <<<"$expected")" ]; then
  echo "installed files differ:"; diff <(LC_ALL=C sort <<<"$expected") <(echo "$actual") || true
  exit 1
fi
[ -x "$root/$bindir/rudevadud" ] && [ -x "$root/lib/games/rudevadud/rudevadud" ] ||
  { echo "launcher or executable not executable"; exit 1; }
echo "installed file list: ok"

# The metainfo's launchable is the desktop entry installed beside it, by its file name.
launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' \
  "$root/share/metainfo/org.example.rudevadud.metainfo.xml")
[ -n "$launchable" ] && [ -f "$root/share/applications/$launchable" ] ||
  { echo "the metainfo's launchable \"$launchable\" is no installed desktop entry"; exit 1; }
echo "the metainfo launches $launchable: ok"

# The launcher, run from the rig's own folder, which holds no sound files, through a symbolic link
# to it elsewhere (as a player's ~/bin/rudevadud may be): it finds its files all the same.
mkdir "$stage/links"
ln -s "$root/$bindir/rudevadud" "$stage/links/rudevadud"
RUDEVADUD_LAUNCHER="$stage/links/rudevadud" "$build/e2e_tests" --gtest_also_run_disabled_tests \
  --gtest_filter='Player.DISABLED_TheInstalledLauncherStartsTheGameWithItsSoundsFromAnyFolder' \
  | tee "$stage/e2e.log"
grep -q '^\[  PASSED  \] 1 test\.$' "$stage/e2e.log" || { echo "the launcher test did not run"; exit 1; }

# Without its data folder the launcher says so in one line and fails.
rm -rf "${root:?}/$datadir"
set +e
message=$(cd / && "$root/$bindir/rudevadud" 2>&1 >/dev/null)
status=$?
set -e
echo "without the data folder: status $status, \"$message\""
[ "$status" -ne 0 ] || { echo "expected a non-zero status"; exit 1; }
[ "$(printf '%s\n' "$message" | wc -l)" -eq 1 ] || { echo "expected one line"; exit 1; }
case "$message" in
  "rudevadud: the game's data folder "*" is missing"*) ;;
  *) echo "unexpected message"; exit 1 ;;
esac
echo "launcher without data folder: ok"
