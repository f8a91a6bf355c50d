#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The staged install the install tests share. install: installs the game into a staging folder
# with DESTDIR, checks its files and links its launcher from elsewhere; no-data: a copy of it
# without its data folder, whose launcher must say so in one line and fail. The installed
# launcher's play, through that link, is e2e_tests' to check.
# Usage: check_install.sh install|no-data BUILD_FOLDER STAGE_FOLDER
set -euo pipefail
mode=$1
build=$(cd "$2" && pwd)
stage=$3
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
prefix=$(cached CMAKE_INSTALL_PREFIX)
# The layout this build was configured with (the Debian package's is games/, share/games/...).
bindir=$(cached RUDEVADUD_BINDIR)
datadir=$(cached RUDEVADUD_DATADIR)

install_and_list() {
  rm -rf "$stage"
  DESTDIR="$stage" cmake --install "$build" >/dev/null
  local root="$stage$prefix" expected actual
  expected="$bindir/rudevadud
lib/games/rudevadud/rudevadud
share/applications/org.example.rudevadud.desktop
share/doc/rudevadud/CHANGELOG.md
share/doc/rudevadud/LICENSE
share/doc/rudevadud/README.md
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
  if ! { [ -x "$root/$bindir/rudevadud" ] && [ -x "$root/lib/games/rudevadud/rudevadud" ]; }; then
    echo "launcher or executable not executable"; exit 1
  fi
  echo "installed file list: ok"

  # The metainfo's launchable is the desktop entry installed beside it, by its file name.
  local launchable
  launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' \
    "$root/share/metainfo/org.example.rudevadud.metainfo.xml")
  if ! { [ -n "$launchable" ] && [ -f "$root/share/applications/$launchable" ]; }; then
    echo "the metainfo's launchable \"$launchable\" is no installed desktop entry"; exit 1
  fi
  echo "the metainfo launches $launchable: ok"

  # A symbolic link to the launcher elsewhere (as a player's ~/bin/rudevadud may be), which the
  # launcher's play in the rig starts it through: it finds its files all the same.
  mkdir "$stage/links"
  ln -s "$root/$bindir/rudevadud" "$stage/links/rudevadud"
}

without_data() {
  copy=$(mktemp -d /tmp/rudevadud-install-XXXXXX)
  trap 'rm -rf "$copy"' EXIT
  cp -a "$stage$prefix/." "$copy/"
  rm -rf "${copy:?}/$datadir"
  local message status=0
  message=$(cd / && "$copy/$bindir/rudevadud" 2>&1 >/dev/null) || status=$?
  echo "without the data folder: status $status, \"$message\""
  [ "$status" -ne 0 ] || { echo "expected a non-zero status"; exit 1; }
  [ "$(printf '%s\n' "$message" | wc -l)" -eq 1 ] || { echo "expected one line"; exit 1; }
  case "$message" in
    "rudevadud: the game's data folder "*" is missing"*) ;;
    *) echo "unexpected message"; exit 1 ;;
  esac
  echo "launcher without data folder: ok"
}

case "$mode" in
  install) install_and_list ;;
  no-data) without_data ;;
  *) echo "usage: check_install.sh install|no-data BUILD_FOLDER STAGE_FOLDER" >&2; exit 2 ;;
esac
