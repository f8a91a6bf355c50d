#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that the release rebuilt from its source tarball alone gives the same bytes, from builds
# that differ in folder, umask, time zone, locale and time of day. The first build is the one
# tools/release.sh made in RELEASE_FOLDER when one is given (its SHA256SUMS), otherwise the source
# tarball and the Windows zip and installer made here from the tree (umask 022, UTC, C.UTF-8).
# The second is made from the first's tarball alone, unpacked in a clean folder of another depth,
# under umask 077, New Zealand time, the POSIX locale and no SOURCE_DATE_EPOCH, so that the build
# time comes from debian/changelog as for anyone who unpacks it: the tarball again
# (tools/source-tarball.sh), the zip and installer (tools/build-windows.sh), and, against a
# release, the .deb by the distribution's own command, `dpkg-buildpackage -us -uc -b` (without
# the tests, which the release's build ran). Each is compared with the first's, diffoscope saying
# where a pair differs. Then reprotest builds the source package twice under its own variations
# (build path, environment, home, kernel personality, locale, number of CPUs, time, time zone,
# umask, host and domain name, executable path) and compares the .debs.
# Usage: tools/check-reproducible.sh [RELEASE_FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
project=$PWD
release=${1:+$(realpath "$1")}
tools/setup.sh reproducible >&2
work=$(mktemp -d /tmp/rudevadud-repro-XXXXXX)
trap 'rm -rf "$work"' EXIT
started=$(date +%s)

# Builds the tarball, the zip and the installer of the tree at TREE into FOLDER and lists them,
# one path a line (run in a subshell, so that the umask and the environment it is given stay
# there).
build_all() {
  local tree=$1 folder=$2
  mkdir -p "$folder"
  "$tree/tools/source-tarball.sh" "$folder/tarball"
  "$tree/tools/build-windows.sh" "$folder/windows" >/dev/null
  cut -d= -f2- "$folder/windows/manifest"
}

# The .deb of the unpacked tarball at TREE, built there as a distribution builds it; its path.
build_deb() {
  local tree=$1
  (cd "$tree" && DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" timeout 3600 \
     dpkg-buildpackage -us -uc -b >&2)
  local version
  version=$(dpkg-parsechangelog -l "$tree/debian/changelog" -S Version)
  echo "$(dirname "$tree")/rudevadud_${version}_$(dpkg --print-architecture).deb"
}

if [ -n "$release" ]; then
  first=$(awk '{ print "'"$release"'/" $2 }' "$release/SHA256SUMS")
else
  # shellcheck disable=SC2030 # each build's umask and environment stay in its subshell
  first=$( (umask 022 && export TZ=UTC LC_ALL=C.UTF-8 &&
            SOURCE_DATE_EPOCH=$(tools/source-date-epoch.sh) && export SOURCE_DATE_EPOCH &&
            build_all "$project" "$work/first") 2>"$work/first.log") ||
    { tail -n 40 "$work/first.log"; exit 1; }
fi
echo "first build: $(( $(date +%s) - started )) s" >&2
# The second, from the first's tarball alone: nothing of this tree, its git or its build folders.
tarball=$(grep -m 1 '\.tar\.gz$' <<<"$first")
clean=$work/a/folder/of/another/depth
mkdir -p "$clean"
tar -C "$clean" -xzf "$tarball"
unpacked=$clean/$(basename "$tarball" .tar.gz)
# shellcheck disable=SC2031 # the second build's own, in its subshell
second=$( (umask 077 && unset SOURCE_DATE_EPOCH LANG LANGUAGE && export TZ=NZST-12NZDT LC_ALL=POSIX &&
           build_all "$unpacked" "$clean/out" &&
           if grep -q '\.deb$' <<<"$first"; then build_deb "$unpacked"; fi) 2>"$work/second.log") ||
  { tail -n 40 "$work/second.log"; exit 1; }
echo "second build, from the tarball alone: $(( $(date +%s) - started )) s" >&2

# Each artifact of the second build against the first's of the same name: its sum in the
# release's SHA256SUMS, or the first build's file.
status=0
while IFS= read -r artifact; do
  name=$(basename "$artifact")
  match=$(grep -F "/$name" <<<"$first" | head -n 1 || true)
  if [ -n "$release" ]; then
    want=$(awk -v name="$name" '$2 == name { print $1 }' "$release/SHA256SUMS")
  elif [ -n "$match" ] && [ -s "$match" ]; then
    want=$(sha256sum <"$match" | cut -d ' ' -f 1)
  else
    want=""
  fi
  if [ -z "$want" ]; then
    echo "$name: not made by the first build"; status=1; continue
  fi
  got=$(sha256sum <"$artifact" | cut -d ' ' -f 1)
  if [ "$got" = "$want" ]; then
    echo "$name: identical, sha256 $got"
  else
    echo "$name: DIFFERS (sha256 $want and $got)"
    [ -s "$match" ] && { timeout 600 diffoscope --text - "$match" "$artifact" | head -n 60 || true; }
    status=1
  fi
done <<<"$second"
[ "$status" = 0 ] && echo "all $(wc -l <<<"$second") artifacts rebuilt from the tarball byte-identical" \
  "($(( $(date +%s) - started )) s)"

# The source package of the first build's tarball, built twice by reprotest, without the tests
# (the release's build ran them).
mkdir -p "$work/source"
tar -C "$work/source" -xzf "$tarball"
(cd "$work/source" && dpkg-source --build "$(basename "$tarball" .tar.gz)" >/dev/null)
dsc=$(ls "$work"/source/*.dsc)
if (cd "$work" && DEB_BUILD_OPTIONS=nocheck DEB_BUILD_PROFILES=nocheck timeout 2400 reprotest \
      --vary=-user_group,-fileordering --store-dir="$work/reprotest" "$dsc" -- null) \
      >"$work/reprotest.log" 2>&1; then
  echo "reprotest: $(grep -m 1 -E '^No differences' "$work/reprotest.log" || echo 'no differences')" \
    "($(( $(date +%s) - started )) s)"
else
  echo "reprotest: the .deb differs between its builds, or it failed:"
  tail -n 60 "$work/reprotest.log"
  status=1
fi
exit "$status"
