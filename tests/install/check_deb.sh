#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package with tools/package-deb.sh (dpkg-buildpackage) under umask 077, and
# checks that it holds every file at its place with the standard modes whatever the umask, depends
# on the libraries it links, passes lintian on the .changes and is hardened; that its build shows
# warnings but does not make errors of them, and that its desktop entry names the launcher by its
# full path. The tests the package build would run are in this suite already, so it is built with
# nocheck.
# Usage: check_deb.sh SOURCE_FOLDER
set -euo pipefail
# shellcheck source=tests/install/common.sh
source "$(dirname "$0")/common.sh" deb "$@"
deb=$( (umask 077 && DEB_BUILD_OPTIONS=nocheck "$source/tools/package-deb.sh" "$work/build") \
       2>"$work/package.log" | tail -n 1) || { cat "$work/package.log"; exit 1; }
echo "built $deb"
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "rudevadud_$(dpkg-deb -f "$deb" Version)_$arch.deb" ] ||
  { echo "not the standard file name"; exit 1; }
for artifact in "${deb/rudevadud_/rudevadud-dbgsym_}" "${deb%.deb}.buildinfo" "${deb%.deb}.changes"; do
  [ -s "$artifact" ] || { echo "dpkg-buildpackage did not make $artifact"; ls "$work/build"; exit 1; }
done

# Folders 0755, files 0644, the launcher and the executable 0755, all root's.
modes=$(dpkg-deb -c "$deb" | awk '{ sub(/^\./, "", $6); print $1, $2, $6 }' |
        awk '$1 != "drwxr-xr-x" || $2 != "root/root"' |
        grep -vE '^-rw-r--r-- root/root ' |
        grep -vxE -- '-rwxr-xr-x root/root /usr/(games|lib/games/rudevadud)/rudevadud' || true)
[ -z "$modes" ] || { echo "entries with other modes or owners:"; echo "$modes"; exit 1; }
echo "modes under umask 077: folders 0755, files 0644, the two programs 0755: ok"

# Exactly these files: none missing, none extra (the licence is in the copyright file, say). The
# documents of over 4 kB are compressed (dh_compress), as README.md and CHANGELOG.md both are.
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | LC_ALL=C sort)
expected=$(LC_ALL=C sort <<'FILES'
/usr/games/rudevadud
/usr/lib/games/rudevadud/rudevadud
/usr/share/applications/org.example.rudevadud.desktop
/usr/share/doc/rudevadud/CHANGELOG.md.gz
/usr/share/doc/rudevadud/README.md.gz
/usr/share/doc/rudevadud/changelog.gz
/usr/share/doc/rudevadud/copyright
/usr/share/games/rudevadud/applause.wav
/usr/share/games/rudevadud/beep1.wav
/usr/share/games/rudevadud/glass_break.wav
/usr/share/games/rudevadud/mm_1up_sfx.wav
/usr/share/icons/hicolor/256x256/apps/rudevadud.png
/usr/share/icons/hicolor/48x48/apps/rudevadud.png
/usr/share/lintian/overrides/rudevadud
/usr/share/man/man6/rudevadud.6.gz
/usr/share/metainfo/org.example.rudevadud.metainfo.xml
FILES
)
[ "$files" = "$expected" ] ||
  { echo "the package's files differ (< expected, > packaged):"
    diff <(echo "$expected") <(echo "$files"); exit 1; }
echo "package contents: ok"

# debhelper shows each compile command: the game's sources with warnings on, none with -Werror.
compiles=$(grep -E '(c\+\+|g\+\+).* -c .*/src/[a-z_]+\.cpp' "$work/package.log" || true)
[ -n "$compiles" ] || { echo "no compile command of the game's sources in the build log"; exit 1; }
! grep -qvE ' -Wall -Wextra( |$)' <<<"$compiles" || { echo "a source built without -Wall -Wextra"; exit 1; }
! grep -qE ' -Werror( |$)' <<<"$compiles" || { echo "the package's build makes errors of warnings"; exit 1; }
echo "the package's build: $(wc -l <<<"$compiles") sources with -Wall -Wextra, none with -Werror: ok"

section=$(dpkg-deb -f "$deb" Section)
depends=$(dpkg-deb -f "$deb" Depends)
version=$(dpkg-deb -f "$deb" Version)
echo "Section: $section"
echo "Depends: $depends"
[ "$section" = games ] || { echo "expected Section games"; exit 1; }
grep -q "liballegro4.4" <<<"$depends" || { echo "expected a dependency on liballegro4.4"; exit 1; }
grep -q "libc6" <<<"$depends" || { echo "expected a dependency on libc6"; exit 1; }

# One version everywhere: the project's, in the package, its changelog, man page and metainfo.
project=$(sed -n 's/^project(rudevadud VERSION \([0-9.]*\) .*/\1/p' "$source/CMakeLists.txt")
dpkg-deb -x "$deb" "$work/root"
doc="$work/root/usr/share"
seen="$version $(zcat "$doc/doc/rudevadud/changelog.gz" | sed -n '1s/^rudevadud (\(.*\)).*/\1/p')"
seen+=" $(zcat "$doc/man/man6/rudevadud.6.gz" | sed -n 's/^\.TH .*"rudevadud \([^"]*\)".*/\1/p')"
seen+=" $(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$doc/metainfo/org.example.rudevadud.metainfo.xml")"
[ "$seen" = "$project $project $project $project" ] ||
  { echo "versions differ from the project's $project: $seen"; exit 1; }
echo "version $project everywhere: ok"

# A session whose PATH lacks /usr/games starts the game from its menu all the same.
exec_line=$(grep '^Exec=' "$doc/applications/org.example.rudevadud.desktop")
[ "$exec_line" = "Exec=/usr/games/rudevadud" ] || { echo "desktop entry: $exec_line"; exit 1; }
echo "desktop entry: $exec_line: ok"

# lintian on the .changes: no error and no warning (debian/rudevadud.lintian-overrides keeps the
# one tag the games layout raises, and says why).
lintian --pedantic --fail-on error,warning --tag-display-limit 0 "${deb%.deb}.changes" ||
  { echo "lintian found errors or warnings (or did not run)"; exit 1; }
echo "lintian --pedantic on the .changes: ok"

# The packaged executable is hardened in every way hardening-check knows of that Debian turns on,
# and against stack clashes and with control-flow protection where the compiler has them.
hardening-check "$work/root/usr/lib/games/rudevadud/rudevadud" >"$work/hardening.log" || true
cat "$work/hardening.log"
expected=("Position Independent Executable: yes" "Stack protected: yes"
          "Fortify Source functions: yes" "Read-only relocations: yes" "Immediate binding: yes")
has() { c++ "$1" -Werror -x c++ -c /dev/null -o /dev/null 2>/dev/null; }
# Stack clash protection: every source compiled with it. hardening-check finds it only in code
# whose stack frame passes a page, which the game may well not have ("unknown" then).
if has -fstack-clash-protection; then
  ! grep -qv -- ' -fstack-clash-protection ' <<<"$compiles" ||
    { echo "a source built without -fstack-clash-protection"; exit 1; }
  echo "every source built with -fstack-clash-protection: ok"
fi
# Control-flow protection: every source compiled with it, and the executable's code carries its
# landing pads. The executable is marked as protected only where every object it is linked from
# is, the C library's start files too (not Debian 12's): there hardening-check must say yes.
if has -fcf-protection; then
  ! grep -qv -- ' -fcf-protection ' <<<"$compiles" || { echo "a source built without -fcf-protection"; exit 1; }
  pads=$(objdump -d "$work/root/usr/lib/games/rudevadud/rudevadud" | grep -c 'endbr64' || true)
  [ "$pads" -gt 0 ] || { echo "no endbr64 landing pad in the executable"; exit 1; }
  echo "every source built with -fcf-protection, $pads landing pads in the executable: ok"
  echo 'int main() { return 0; }' >"$work/empty.cpp"
  c++ -fcf-protection "$work/empty.cpp" -o "$work/empty"
  if readelf -n "$work/empty" | grep -q 'x86 feature: IBT, SHSTK'; then
    expected+=("Control flow integrity: yes")
  else
    echo "(this C library's start files carry no control-flow marking: no program linked here is" \
      "marked, so hardening-check's \"Control flow integrity\" is not asked for)"
  fi
fi
for line in "${expected[@]}"; do
  grep -q "$line" "$work/hardening.log" || { echo "not hardened: expected '$line'"; exit 1; }
done
echo "hardening-check: ${#expected[@]} protections yes: ok"
