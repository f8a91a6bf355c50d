#!/usr/bin/env bash
# Configures the game in Debian's games layout, builds it, makes the .deb with cpack and checks
# that it holds every file at its place and depends on the libraries it links.
# Usage: check_deb.sh SOURCE_FOLDER
set -euo pipefail
source=$(cd "$1" && pwd)
work=$(mktemp -d /tmp/rudevadud-deb-XXXXXX)
trap 'rm -rf "$work"' EXIT
cmake -S "$source" -B "$work" -DRUDEVADUD_TESTS=OFF -DRUDEVADUD_BENCH=OFF \
  -DRUDEVADUD_BINDIR=games -DRUDEVADUD_DATADIR=share/games/rudevadud >/dev/null
cmake --build "$work" --parallel "$(nproc)" >/dev/null
(cd "$work" && cpack >/dev/null)
deb=$(ls "$work"/rudevadud_*.deb)
echo "built $(basename "$deb")"
case "$(basename "$deb")" in
  rudevadud_*_"$(dpkg --print-architecture)".deb) ;;
  *) echo "not the standard file name"; exit 1 ;;
esac

listing=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')
for file in /usr/games/rudevadud /usr/lib/games/rudevadud/rudevadud \
    /usr/share/games/rudevadud/beep1.wav /usr/share/games/rudevadud/applause.wav \
    /usr/share/games/rudevadud/glass_break.wav /usr/share/games/rudevadud/mm_1up_sfx.wav \
    /usr/share/applications/org.example.rudevadud.desktop \
    /usr/share/icons/hicolor/48x48/apps/rudevadud.png \
    /usr/share/icons/hicolor/256x256/apps/rudevadud.png \
    /usr/share/metainfo/org.example.rudevadud.metainfo.xml \
    /usr/share/man/man6/rudevadud.6.gz; do
  grep -qx "$file" <<<"$listing" || { echo "missing from the package: $file"; echo "$listing"; exit 1; }
done
echo "package contents: ok"

section=$(dpkg-deb -f "$deb" Section)
depends=$(dpkg-deb -f "$deb" Depends)
echo "Section: $section"
echo "Depends: $depends"
[ "$section" = games ] || { echo "expected Section games"; exit 1; }
grep -q "liballegro4.4" <<<"$depends" || { echo "expected a dependency on liballegro4.4"; exit 1; }
grep -q "libc6" <<<"$depends" || { echo "expected a dependency on libc6"; exit 1; }
