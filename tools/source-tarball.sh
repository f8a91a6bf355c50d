#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes rudevadud-<version>.tar.gz of the source tree in OUT_FOLDER and prints its path: the files
# git tracks (in a tree without git, such as an unpacked release: every file but build folders),
# under one top folder, byte for byte the same whoever makes it: names sorted, times set to the
# build time (tools/source-date-epoch.sh), owner root, modes 0644 or 0755, gzip without name or time.
# Usage: tools/source-tarball.sh OUT_FOLDER | --list   (--list: only the file names, NUL-ended)
set -euo pipefail
cd "$(dirname "$0")/.."

# The source files, NUL-ended, relative to the top folder.
source_files() {
  if [ -e .git ] && command -v git >/dev/null && git rev-parse --git-dir >/dev/null 2>&1; then
    git ls-files -z
  else
    # What a build or dpkg-buildpackage leaves in a tree is not source.
    find . -type f ! -path './build/*' ! -path './build-*' ! -path './obj-*' \
      ! -path './debian/rudevadud/*' ! -path './debian/rudevadud-dbgsym/*' \
      ! -path './debian/.debhelper/*' ! -path './debian/tmp/*' ! -name debhelper-build-stamp \
      ! -path ./debian/files ! -name '*.substvars' ! -name '*.debhelper.log' -printf '%P\0'
  fi
}
if [ "${1:-}" = --list ]; then
  source_files
  exit 0
fi
out=$(realpath -m "$1")
version=$(sed -n 's/^project(rudevadud VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "source-tarball.sh: no version in CMakeLists.txt" >&2; exit 1; }
epoch=$(tools/source-date-epoch.sh)
name=rudevadud-$version
mkdir -p "$out"
list=$(mktemp /tmp/rudevadud-files-XXXXXX)
trap 'rm -f "$list"' EXIT
# tar sorts only what it finds in folders itself, so the list is sorted here.
source_files | LC_ALL=C sort -z >"$list"
LC_ALL=C tar --create --null --files-from="$list" --sort=name --format=gnu \
  --transform="s|^|$name/|" --mtime="@$epoch" --owner=0 --group=0 --numeric-owner \
  --mode=u=rwX,go=rX | gzip -9n >"$out/$name.tar.gz.part"
mv "$out/$name.tar.gz.part" "$out/$name.tar.gz"
echo "$out/$name.tar.gz"
