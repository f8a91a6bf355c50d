#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks what every install and package carries, without a display: the man page dated with the
# release's day, one version and release date in the build, the man page, the metainfo
# and debian/changelog; the licence installed; the uninstall target removing every file and folder
# an install made and nothing else; debian/rules following DEB_BUILD_OPTIONS and testing these
# checks too; the staged install's removal run as its fixture's cleanup; debian/copyright naming
# each source file's real licence.
# Usage: check_files.sh SOURCE_FOLDER BUILD_FOLDER
set -euo pipefail
# shellcheck source=tests/install/common.sh
source "$(dirname "$0")/common.sh" files "$@"

# One version and one release date everywhere; the man page's date is that day, as ISO 8601 writes it.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
date=$(sed -n 's/^set(RUDEVADUD_RELEASE_DATE \([0-9-]*\)).*/\1/p' "$source/CMakeLists.txt")
th=$(zcat "$build/rudevadud.6.gz" | grep '^\.TH ')
metainfo=$(grep '<release ' "$build/org.example.rudevadud.metainfo.xml")
changelog_head=$(head -n 1 "$source/debian/changelog")
changelog_date=$(sed -n '0,/^ -- /s/^ -- .*>  //p' "$source/debian/changelog")
expected_th=".TH RUDEVADUD 6 $date \"rudevadud $version\" \"Games\""
echo "man page: $th"
[ "$th" = "$expected_th" ] || fail "expected: $expected_th"
[ "$metainfo" = "    <release version=\"$version\" date=\"$date\">" ] || fail "metainfo: $metainfo"
case "$changelog_head" in
  "rudevadud ($version) "*) ;;
  *) fail "debian/changelog's newest entry is not version $version: $changelog_head" ;;
esac
[ "$(date -u -d "$changelog_date" +%F)" = "$date" ] ||
  fail "debian/changelog's newest entry is not dated $date: $changelog_date"
echo "version $version of $date in the man page, the metainfo and debian/changelog: ok"

# One homepage, one place for the releases, one bug tracker and one repository, as CMakeLists.txt
# gives them to the man page and the metainfo: README.md, the man page, the metainfo and debian/
# name the same.
cmake_value() { sed -n "s/^set(RUDEVADUD_$1 \(.*\))$/\1/p" "$source/CMakeLists.txt"; }
homepage=$(cmake_value HOMEPAGE)
[ -n "$homepage" ] || fail "CMakeLists.txt sets no RUDEVADUD_HOMEPAGE"
expand() { sed "s|\${RUDEVADUD_HOMEPAGE}|$homepage|"; }
downloads=$(cmake_value DOWNLOADS | expand)
bugs=$(cmake_value BUG_TRACKER | expand)
browser=$(cmake_value VCS_BROWSER | expand)
field() { sed -n "s/^$1: *//p" "$source/$2"; }
man=$(zcat "$build/rudevadud.6.gz")
meta=$(cat "$build/org.example.rudevadud.metainfo.xml")
readme=$(cat "$source/README.md")
while IFS='|' read -r where seen wanted; do
  [ "$seen" = "$wanted" ] || fail "$where: \"$seen\", expected \"$wanted\""
done <<CHECKS
debian/control Homepage|$(field Homepage debian/control)|$homepage
debian/control Vcs-Browser|$(field Vcs-Browser debian/control)|$browser
debian/control Vcs-Git|$(field Vcs-Git debian/control)|$browser.git
debian/copyright Source|$(field Source debian/copyright)|$downloads
debian/upstream/metadata Bug-Database|$(field Bug-Database debian/upstream/metadata)|$bugs
debian/upstream/metadata Bug-Submit|$(field Bug-Submit debian/upstream/metadata)|${bugs}new
debian/upstream/metadata Repository|$(field Repository debian/upstream/metadata)|$browser.git
debian/upstream/metadata Repository-Browse|$(field Repository-Browse debian/upstream/metadata)|$browser
CHECKS
for address in "$homepage" "$downloads" "$bugs"; do
  grep -qF "<$address>" <<<"$readme" || fail "README.md does not name <$address>"
  grep -qxF ".UR $address" <<<"$man" || fail "the man page does not link $address"
done
grep -qF "git clone $browser.git" <<<"$readme" || fail "README.md does not say git clone $browser.git"
for url in "homepage\">$homepage<" "bugtracker\">$bugs<" "vcs-browser\">$browser<"; do
  grep -qF "<url type=\"$url" <<<"$meta" || fail "the metainfo lacks <url type=\"$url"
done
echo "homepage $homepage, releases $downloads, bugs $bugs, repository $browser: the same in" \
  "README.md, the man page, the metainfo and debian/: ok"

# An unknown purpose (a typo) is refused with the usage and status 1, before anything is done.
status=0
refusal=$("$source/tools/setup.sh" plya 2>&1) || status=$?
{ [ "$status" = 1 ] && grep -q '^Usage: tools/setup.sh play|test|' <<<"$refusal"; } ||
  fail "tools/setup.sh plya: status $status, \"$refusal\" (expected the usage and status 1)"
echo "tools/setup.sh refuses an unknown purpose with its usage and status 1: ok"

# cmake_minimum_required is at least what the build and the README use: presets of their version
# (2: 3.20, 3: 3.21, 4: 3.23, 5: 3.24, 6: 3.25), ctest --test-dir (3.20), COMMAND_ERROR_IS_FATAL
# (3.19).
declare -A presets_cmake=([2]=3.20 [3]=3.21 [4]=3.23 [5]=3.24 [6]=3.25)
needed=(3.0)
presets=$(sed -n 's/^ *"version": *\([0-9]*\).*/\1/p' "$source/CMakePresets.json" | head -n 1)
[ -n "$presets" ] && needed+=("${presets_cmake[$presets]:-99}")
grep -rqs -- 'ctest --test-dir' "$source/README.md" "$source/tools" "$source/test.sh" && needed+=(3.20)
grep -rqs COMMAND_ERROR_IS_FATAL --include='*.txt' --include='*.cmake' "$source" && needed+=(3.19)
need=$(printf '%s\n' "${needed[@]}" | sort -V | tail -n 1)
minimum=$(sed -n 's/^cmake_minimum_required(VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
[ "$(printf '%s\n' "$need" "$minimum" | sort -V | head -n 1)" = "$need" ] ||
  fail "cmake_minimum_required says $minimum, the build and the README use CMake $need"
echo "cmake_minimum_required $minimum, the build and the README need $need: ok"

# Each install, into a tree that already holds a folder and a file of someone else's, carries the
# licence; the uninstall target then leaves the tree exactly as it was, also after a second
# install over the first (which finds every folder made already). Under a prefix only (as into
# ~/.local), and staged with DESTDIR (as into /usr/local). Then a hidden file of the user's in a
# folder the install made keeps that folder, and the file.
for kind in prefix destdir twice hidden; do
  tree=$work/$kind
  mkdir -p "$tree/home/.config" "$tree/usr/share/applications"
  echo theirs >"$tree/usr/share/applications/other.desktop"
  before=$(cd "$tree" && find . -printf '%M %p\n' | LC_ALL=C sort)
  installs=1
  [ "$kind" = twice ] && installs=2
  for ((i = 0; i < installs; i++)); do
    if [ "$kind" = prefix ] || [ "$kind" = twice ]; then
      root=$tree/home/.local
      cmake --install "$build" --prefix "$root" >/dev/null
    else
      root=$tree/usr/local
      DESTDIR=$tree cmake --install "$build" --prefix /usr/local >/dev/null
    fi
  done
  cmp "$root/share/doc/rudevadud/LICENSE" "$source/LICENSE" || fail "$kind: no licence installed"
  [ "$kind" = hidden ] && echo mine >"$root/share/doc/rudevadud/.notes"
  if [ "$kind" = prefix ] || [ "$kind" = twice ]; then
    cmake --build "$build" --target uninstall >"$work/uninstall.log"
  else
    DESTDIR=$tree cmake --build "$build" --target uninstall >"$work/uninstall.log"
  fi || { cat "$work/uninstall.log"; exit 1; }
  if [ "$kind" = hidden ]; then
    doc=$root/share/doc/rudevadud
    if ! { [ "$(cat "$doc/.notes")" = mine ] && [ ! -e "$doc/LICENSE" ]; }; then
      fail "hidden: the uninstall took the user's hidden file, or left the licence"
    fi
    echo "a hidden file in a folder the install made: kept with its folder: ok"
    continue
  fi
  after=$(cd "$tree" && find . -printf '%M %p\n' | LC_ALL=C sort)
  [ "$after" = "$before" ] ||
    { echo "$kind: the uninstall left the tree changed:"; diff <(echo "$before") <(echo "$after"); exit 1; }
  echo "$kind install: licence installed, uninstall left the tree as it was: ok"
done

# debian/rules keeps the caller's DEB_BUILD_OPTIONS: nocheck turns the tests off, parallel=N
# runs N at once; and the labels its test run takes select the checks of this very script.
rules_value() {  # NAME OPTIONS: the value debian/rules gives NAME under those options
  (cd "$source" && DEB_BUILD_OPTIONS=$2 make -s -f debian/rules -pn 2>/dev/null |
   sed -n "s/^$1 := //p" | tail -n 1)
}
if ! { [ "$(rules_value tests "")" = ON ] && [ "$(rules_value tests "nocheck parallel=3")" = OFF ] &&
  [ "$(rules_value jobs "parallel=3")" = 3 ] && [ "$(rules_value jobs "")" = 1 ]; }; then
  fail "debian/rules does not follow DEB_BUILD_OPTIONS (nocheck, parallel=N)"
fi
# Its test run is a test preset of CMakePresets.json: the labels that preset takes.
preset=$(rules_value tests_preset "")
labels=$(awk -v name="\"$preset\"" '/"testPresets"/ { tests = 1 }
  tests && $0 ~ "\"name\": " name { found = 1 }
  found && match($0, /"label": "[^"]*"/) { print substr($0, RSTART + 10, RLENGTH - 11); exit }' \
  "$source/CMakePresets.json")
[ -n "$labels" ] || fail "debian/rules runs the test preset \"$preset\", which CMakePresets.json lacks"
# The list is read whole first: grep -q leaving early would end ctest by SIGPIPE, a failure
# under pipefail.
listed=$(ctest --test-dir "$build" -N -L "$labels")
grep -q ' Files\.ManualVersionsUninstallCopyright$' <<<"$listed" ||
  fail "the package's test run (preset $preset, labels $labels) leaves out the files checks"
echo "debian/rules: DEB_BUILD_OPTIONS kept, its tests (preset $preset, labels $labels) take the" \
  "files checks: ok"

# The staged install is a fixture: a test that needs it brings along its making and, as the
# fixture's cleanup, its removal, so that no run leaves it in the build folder.
needing=Install.WithoutItsDataFolderTheLauncherSaysSoInOneLine
listed=$(ctest --test-dir "$build" -N -R "^${needing//./\\.}\$")
for fixture in Install.StagedInstall Install.RemoveTheStagedInstall; do
  grep -q " ${fixture//./\\.}\$" <<<"$listed" || fail "$needing alone does not bring $fixture along"
done
echo "the staged install is made and removed around the tests that need it: ok"

# debian/copyright: the licence of the last stanza whose Files match (as the format says) must be
# each file's own SPDX identifier, or the project's for a file without one. A patch quotes the
# code it changes, so each has a stanza of its own.
awk '/^[A-Za-z-]+:/ { field = $1 }
     field == "Files:" { line = $0; sub(/^Files:/, "", line); files = files " " line; next }
     field == "License:" && files != "" { sub(/^License: */, ""); print $0 "\t" files; files = "" }' \
  "$source/debian/copyright" >"$work/stanzas"
project_licence=$(awk -F'\t' '$2 ~ /(^| )\*( |$)/ { print $1 }' "$work/stanzas")
checked=0
set -f  # the Files patterns are matched, not expanded
while IFS= read -r -d '' file; do
  licence=""
  own=no
  while IFS=$'\t' read -r names patterns; do
    for pattern in $patterns; do
      # shellcheck disable=SC2053 # the pattern is a glob on purpose
      if [[ $file == $pattern ]]; then
        licence=$names
        [ "$pattern" = "$file" ] && own=yes || own=no
      fi
    done
  done <"$work/stanzas"
  spdx=$(grep -m 1 -o 'SPDX-License-Identifier: [A-Za-z0-9.+-]*' "$source/$file" 2>/dev/null |
         sed 's/.*: //' || true)
  case "$file" in
    *.patch) [ "$own" = yes ] || fail "debian/copyright: the patch $file has no stanza of its own" ;;
    *) [ "$licence" = "${spdx:-$project_licence}" ] ||
         fail "debian/copyright: $file is under ${spdx:-$project_licence}, the copyright says ${licence:-nothing}" ;;
  esac
  checked=$((checked + 1))
done < <("$source/tools/source-tarball.sh" --list)
set +f
echo "debian/copyright names the licence of all $checked source files: ok"
