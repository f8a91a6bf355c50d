#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds the Windows game on Debian 12 with mingw-w64 and packs it as a zip, whose path is
# the last line printed. Allegro 4.4.3.1 for Windows is built first from Debian's own source
# package (its original tarball, checked by its SHA-256), with our patch, as a static library.
# Usage: tools/build-windows.sh [BUILD_FOLDER]   (default build-windows/)
set -euo pipefail
cd "$(dirname "$0")/.."
project=$PWD
build=$(realpath -m "${1:-build-windows}")
tarball_name=allegro4.4_4.4.3.1.orig.tar.gz
tarball_sha256=ec19dbc9a021244582b4819b3583ee594b50141f9fcf6944a4ed8069cbf8d4d4

tools/setup.sh windows >&2

# The library's original tarball, through a private apt configuration that adds the source
# archive of this machine's own mirror; nothing of the machine's apt set-up is changed.
cache=${XDG_CACHE_HOME:-$HOME/.cache}/rudevadud
tarball=$cache/$tarball_name
if ! echo "$tarball_sha256  $tarball" | sha256sum --check --status 2>/dev/null; then
  apt_dir=$(mktemp -d /tmp/rudevadud-apt-XXXXXX)
  trap 'rm -rf "$apt_dir"' EXIT
  mkdir -p "$apt_dir/lists/partial" "$cache"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg]" \
    "$(tools/debian-mirror.sh) bookworm main" >"$apt_dir/sources.list"
  apt_options=(-o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
               -o Dir::State::Lists="$apt_dir/lists" -o APT::Sandbox::User=root)
  timeout 600 apt-get "${apt_options[@]}" update >&2
  (cd "$apt_dir" && timeout 600 apt-get "${apt_options[@]}" source --tar-only --download-only \
    allegro4.4 >&2)
  mv "$apt_dir/$tarball_name" "$tarball.part"
  mv "$tarball.part" "$tarball"
fi
echo "$tarball_sha256  $tarball" | sha256sum --check >&2 ||
  { echo "build-windows.sh: $tarball is not the expected tarball" >&2; exit 1; }

# The library: unpacked anew, patched, built static without examples, tools, tests and add-ons.
rm -rf "$build"
mkdir -p "$build/allegro"
tar -C "$build/allegro" -xzf "$tarball"
source=$build/allegro/allegro-4.4.3.1
patch -d "$source" -p1 --quiet <tools/windows/allegro-4.4.3.1-win64.patch
prefix=$build/allegro/prefix
toolchain=$project/cmake/mingw-w64-x86_64.cmake
cmake -S "$source" -B "$build/allegro/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DSHARED=OFF \
  -DWANT_EXAMPLES=OFF -DWANT_TOOLS=OFF -DWANT_TESTS=OFF -DWANT_DOCS=OFF -DWANT_ALLEGROGL=OFF \
  -DWANT_LOADPNG=OFF -DWANT_LOGG=OFF -DWANT_JPGALLEG=OFF >&2
cmake --build "$build/allegro/build" --parallel "$(nproc)" >&2
cmake --install "$build/allegro/build" >&2

# Its link line, which the library's Windows build does not write: the static library with the
# DirectX and Windows import libraries it calls.
mkdir -p "$prefix/lib/pkgconfig"
cat >"$prefix/lib/pkgconfig/allegro.pc" <<PC
prefix=$prefix
Name: allegro
Description: Allegro 4.4 game library, static, for 64-bit Windows
Version: 4.4.3.1
Cflags: -I\${prefix}/include -DALLEGRO_STATICLINK
Libs: -L\${prefix}/lib -lalleg -ldinput -lddraw -ldxguid -ldsound -lwinmm -lole32 -lgdi32 -lcomdlg32 -luser32 -lkernel32
PC

# The sound generator for this machine, then the game for Windows with the same four sounds.
cmake -S . -B "$build/native" -DRUDEVADUD_TESTS=OFF -DRUDEVADUD_BENCH=OFF >&2
cmake --build "$build/native" --target make_sounds --parallel "$(nproc)" >&2
PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH="" \
  cmake -S . -B "$build/game" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_FIND_ROOT_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Release \
  -DRUDEVADUD_TESTS=OFF -DRUDEVADUD_BENCH=OFF -DRUDEVADUD_MAKE_SOUNDS="$build/native/make_sounds" >&2
cmake --build "$build/game" --parallel "$(nproc)" >&2

# The zip: one folder with the game, its sounds, the licence and a note for the player.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/game/CMakeCache.txt")
name=rudevadud-$version-win64
mkdir -p "$build/zip/$name"
x86_64-w64-mingw32-strip -o "$build/zip/$name/rudevadud.exe" "$build/game/rudevadud.exe"
cp "$build/game/"{beep1,applause,glass_break,mm_1up_sfx}.wav \
  "$build/zip/$name/"
sed 's/$/\r/' LICENSE >"$build/zip/$name/LICENSE"
sed 's/$/\r/' tools/windows/README.txt >"$build/zip/$name/README.txt"
(cd "$build/zip" && rm -f "$name.zip" && zip -q -X -r "$name.zip" "$name")
echo "$build/zip/$name.zip"
