#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Prints the time that every build artifact carries, in seconds since the epoch: SOURCE_DATE_EPOCH
# where it is set, else the date of the newest entry of debian/changelog, the very time that
# dpkg-buildpackage gives a package built from the unpacked tarball. One time for every path (a
# git tree, the unpacked tarball, the .deb, the Windows zip and installer), so a release rebuilt
# from its tarball alone gives the same bytes.
# Usage: tools/source-date-epoch.sh
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  echo "$SOURCE_DATE_EPOCH"
  exit 0
fi
# The entry's trailer line: " -- Name <address>  Fri, 18 Dec 2026 12:00:00 +0000".
date=$(sed -n '0,/^ -- /s/^ -- .*>  //p' debian/changelog 2>/dev/null || true)
if [ -z "$date" ] || ! LC_ALL=C date -u -d "$date" +%s; then
  echo "source-date-epoch.sh: no SOURCE_DATE_EPOCH and no date in debian/changelog" >&2
  exit 1
fi
