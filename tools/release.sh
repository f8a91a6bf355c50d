#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cuts a release into OUT_FOLDER: the source tarball rudevadud-<version>.tar.gz of the tree
# (tools/source-tarball.sh; no .git inside), then the .deb with its -dbgsym package and the
# Windows zip and installer, all built from the unpacked tarball alone, which proves that it
# holds everything a build needs; SHA256SUMS of the tarball, the .deb, the zip and the installer. Every artifact carries the time
# of tools/source-date-epoch.sh and comes out byte-identical from any folder, umask, time zone and
# locale (tools/check-reproducible.sh OUT_FOLDER checks that). The paths are printed last.
# Usage: tools/release.sh [OUT_FOLDER]   (default build-release/, made anew)
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build-release}")
# A release is of what is committed: the tarball takes the tracked files as they are on disk.
if [ -e .git ] && [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "release.sh: the tree has changes that are not committed:" >&2
  git status --short --untracked-files=no >&2
  exit 1
fi
SOURCE_DATE_EPOCH=$(tools/source-date-epoch.sh)
export SOURCE_DATE_EPOCH
rm -rf "$out"
mkdir -p "$out"
tarball=$(tools/source-tarball.sh "$out")
echo "Source tarball: $tarball" >&2

# The builds, from the unpacked tarball in a folder of their own.
work=$out/work
mkdir -p "$work"
tar -C "$work" -xzf "$tarball"
unpacked=$work/$(basename "$tarball" .tar.gz)
[ ! -e "$unpacked/.git" ] || { echo "release.sh: the tarball holds .git" >&2; exit 1; }
deb=$("$unpacked/tools/package-deb.sh" "$work/deb" | tail -n 1)
# package-deb.sh made its own tarball of the unpacked tree: it must be this one to the byte.
cmp "$work/deb/$(basename "$tarball")" "$tarball" ||
  { echo "release.sh: the unpacked tarball does not give the same tarball again" >&2; exit 1; }
"$unpacked/tools/build-windows.sh" "$work/windows" >/dev/null
zip=$(sed -n 's/^zip=//p' "$work/windows/manifest")
installer=$(sed -n 's/^installer=//p' "$work/windows/manifest")
cp "$deb" "${deb/\/rudevadud_//rudevadud-dbgsym_}" "$zip" "$installer" "$out/"
(cd "$out" && sha256sum "$(basename "$tarball")" "$(basename "$deb")" "$(basename "$zip")" \
  "$(basename "$installer")" >SHA256SUMS)
rm -rf "$work"
cat "$out/SHA256SUMS" >&2
echo "$out/SHA256SUMS"
echo "$tarball"
echo "$out/$(basename "$zip")"
echo "$out/$(basename "$installer")"
echo "$out/$(basename "$deb")"
