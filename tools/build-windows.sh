#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds the Windows game on Debian 12 with mingw-w64 and packs it as a zip and a per-user
# installer (NSIS), whose paths it writes into BUILD_FOLDER/manifest, "zip=PATH" and
# "installer=PATH" one a line (and prints as its last two lines). Allegro 4.4.3.1 for Windows is
# built first from Debian's own source package (its original tarball, checked by its SHA-256),
# with our patch, as a static library. Both packages are byte for byte the same from the same
# sources and tools: every time in them is SOURCE_DATE_EPOCH (tools/source-date-epoch.sh).
# Usage: tools/build-windows.sh [BUILD_FOLDER]   (default build-windows/)
set -euo pipefail
cd "$(dirname "$0")/.."
project=$PWD
build=$(realpath -m "${1:-build-windows}")
rm -f "$build/manifest"  # written anew once both packages are made
tarball_name=allegro4.4_4.4.3.1.orig.tar.gz
tarball_sha256=ec19dbc9a021244582b4819b3583ee594b50141f9fcf6944a4ed8069cbf8d4d4

tools/setup.sh windows >&2
SOURCE_DATE_EPOCH=$(tools/source-date-epoch.sh)
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C.UTF-8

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
# A pointer cast to a 32-bit integer or back fails the build: long is 32 bits on 64-bit Windows,
# whose heap and image lie above 4 GB (our patch mends every one the library had).
cmake -S "$source" -B "$build/allegro/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_C_FLAGS="-Werror=pointer-to-int-cast -Werror=int-to-pointer-cast" \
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

# The sound and icon generators for this machine, then the game for Windows with the same four
# sounds and the same picture in its icon.
cmake -S . -B "$build/native" -DRUDEVADUD_TESTS=OFF -DRUDEVADUD_BENCH=OFF >&2
cmake --build "$build/native" --target make_sounds make_icon --parallel "$(nproc)" >&2
PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH="" \
  cmake -S . -B "$build/game" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_FIND_ROOT_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Release -DRUDEVADUD_TESTS=OFF -DRUDEVADUD_BENCH=OFF \
  -DRUDEVADUD_MAKE_SOUNDS="$build/native/make_sounds" \
  -DRUDEVADUD_MAKE_ICON="$build/native/make_icon" >&2
cmake --build "$build/game" --parallel "$(nproc)" >&2

# The player's files, for the zip and the installer alike: the game, its sounds, the licence, a
# note for the player and the notices of what the executable carries inside. Text files have
# Windows line ends; every file has the same time and mode.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/game/CMakeCache.txt")
name=rudevadud-$version-win64
stage=$build/stage/$name
mkdir -p "$stage"
x86_64-w64-mingw32-strip -o "$stage/rudevadud.exe" "$build/game/rudevadud.exe"
cp "$build/game/"{beep1,applause,glass_break,mm_1up_sfx}.wav "$stage/"
sed 's/$/\r/' LICENSE >"$stage/LICENSE.txt"
sed 's/$/\r/' tools/windows/README.txt >"$stage/README.txt"
mingw_version=$(dpkg-query -W -f='${Version}' mingw-w64-x86-64-dev)
gcc_version=$(dpkg-query -W -f='${Version}' gcc-mingw-w64-x86-64-win32)
{
  cat <<NOTICES
Third-party software in Rudevadud for Windows
=============================================

rudevadud.exe is the game, under the MIT licence (LICENSE.txt), statically linked with the
following software, whose terms ask for these notices to come with it:

1. Allegro 4.4.3.1, the game library, with small changes of the Rudevadud developers for
   64-bit Windows and Wine. Its giftware terms follow, from the library's docs/txt/license.txt.
2. The MinGW-w64 runtime (Debian's mingw-w64 $mingw_version): the program's start-up code,
   parts of the C library and the import libraries of Windows and DirectX. Its terms (the Zope
   Public License 2.1, and those of its parts) follow, from Debian's copyright file of it.
3. libgcc and libstdc++ of GCC (Debian's gcc-mingw-w64 $gcc_version): the compiler's runtime
   and the C++ standard library, under the GNU General Public License version 3 with the GCC
   Runtime Library Exception 3.1, which lets them be combined with a program under terms of
   its own choice. The exception and the licence follow.

NOTICES
  printf '\n%s\n\n' "==== 1. Allegro 4.4.3.1 ===="
  cat "$source/docs/txt/license.txt"
  printf '\n%s\n\n' "==== 2. The MinGW-w64 runtime ===="
  cat /usr/share/doc/mingw-w64-x86-64-dev/copyright
  printf '\n%s\n\n' "==== 3. GCC Runtime Library Exception 3.1 ===="
  sed -n '/^GCC RUNTIME LIBRARY EXCEPTION$/,/^requirements of the license of GCC\.$/p' \
    /usr/share/doc/gcc-mingw-w64-base/copyright
  printf '\n%s\n\n' "==== 3. The GNU General Public License version 3 ===="
  cat /usr/share/common-licenses/GPL-3
} | sed 's/\r*$/\r/' >"$stage/THIRD-PARTY-NOTICES.txt"
chmod 0755 "$build/stage" "$stage"
chmod 0644 "$stage"/*
touch -h -d "@$SOURCE_DATE_EPOCH" "$stage"/* "$stage"

# The zip: the one folder, its entries in a fixed order, without extra fields.
zip=$build/$name.zip
(cd "$build/stage" && rm -f "$zip" && find "$name" -type f | sort | zip -q -X -D "$zip" -@)

# The installer: NSIS's own compiler, for the same files, with the game's icon.
installer=$build/$name-setup.exe
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$stage" \
  -DICON="$build/game/windows/rudevadud.ico" -DOUTFILE="$installer" \
  -DADDRESSES="$build/game/windows/addresses.nsh" \
  tools/windows/installer.nsi >&2
printf 'zip=%s\ninstaller=%s\n' "$zip" "$installer" >"$build/manifest"
echo "$zip"
echo "$installer"
