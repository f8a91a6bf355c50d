#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that the release artifacts come out byte for byte the same from builds that differ in
# folder, umask, time zone, locale and time of day. The source tarball and the Windows zip and
# installer (tools/build-windows.sh) are built twice here and compared; the Debian package is
# left to reprotest, which builds the source package twice under its own variations (build path,
# environment, home, kernel personality, locale, number of CPUs, time, time zone, umask, host and
# domain name, executable path) and compares the .debs.
# The first build is the one tools/release.sh made in RELEASE_FOLDER when one is given (umask 022,
# UTC, C.UTF-8, SOURCE_DATE_EPOCH set by it); otherwise it is made here so. The second is made
# here under umask 077, New Zealand time, the POSIX locale and no SOURCE_DATE_EPOCH, so that the
# build time comes from the last commit. diffoscope says where a pair differs.
# Usage: tools/check-reproducible.sh [RELEASE_FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
project=$PWD
release=${1:+$(realpath "$1")}
tools/setup.sh reproducible >&2
work=$(mktemp -d /tmp/rudevadud-repro-XXXXXX)
trap 'rm -rf "$work"' EXIT
started=$(date +%s)

# Builds the tarball, the zip and the installer into FOLDER and lists them, one path a line (run
# in a subshell, so that the umask and the environment it is given stay there).
build_all() {
  local folder=$1
  mkdir -p "$folder"
  "$project/tools/source-tarball.sh" "$folder/tarball"
  "$project/tools/build-windows.sh" "$folder/windows" >/dev/null
  cut -d= -f2- "$folder/windows/manifest"
}

if [ -n "$release" ]; then
  first=$(awk '{ print "'"$release"'/" $2 }' "$release/SHA256SUMS")
else
  # shellcheck disable=SC2030 # each build's umask and environment stay in its subshell
  first=$( (umask 022 && export TZ=UTC LC_ALL=C.UTF-8 &&
            SOURCE_DATE_EPOCH=$(tools/source-date-epoch.sh) && export SOURCE_DATE_EPOCH &&
            build_all "$work/first") 2>"$work/first.log") || { tail -n 40 "$work/first.log"; exit 1; }
fi
echo "first build: $(( $(date +%s) - started )) s" >&2
# shellcheck disable=SC2031 # the second build's own, in its subshell
second=$( (umask 077 && unset SOURCE_DATE_EPOCH LANG LANGUAGE && export TZ=NZST-12NZDT LC_ALL=POSIX &&
           build_all "$work/a/folder/of/another/depth") 2>"$work/second.log") ||
  { tail -n 40 "$work/second.log"; exit 1; }
echo "second build: $(( $(date +%s) - started )) s" >&2

# Each artifact of the second build against the one of the same name in the first.
status=0
while IFS= read -r artifact; do
  name=$(basename "$artifact")
  match=$(grep -F "/$name" <<<"$first" | head -n 1 || true)
  if [ -z "$match" ] || [ ! -s "$match" ]; then
    echo "$name: not made by the first build"; status=1; continue
  fi
  if cmp -s "$match" "$artifact"; then
    echo "$name: identical, sha256 $(sha256sum <"$artifact" | cut -d ' ' -f 1)"
  else
    echo "$name: DIFFERS (sha256 $(sha256sum <"$match" | cut -d ' ' -f 1) and" \
      "$(sha256sum <"$artifact" | cut -d ' ' -f 1))"
    timeout 600 diffoscope --text - "$match" "$artifact" | head -n 60 || true
    status=1
  fi
done <<<"$second"
[ "$status" = 0 ] && echo "all $(wc -l <<<"$second") artifacts byte-identical" \
  "($(( $(date +%s) - started )) s)"

# The source package of the first build's tarball, built twice by reprotest, without the tests
# (the release's build ran them).
tarball=$(grep -m 1 '\.tar\.gz$' <<<"$first")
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
