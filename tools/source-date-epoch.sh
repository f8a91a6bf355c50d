#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Prints the time that every build artifact carries, in seconds since the epoch: SOURCE_DATE_EPOCH
# where it is set, else the time of the last commit, else (in an unpacked release, which has no
# .git) the date of the newest entry of debian/changelog, as dpkg takes it.
# Usage: tools/source-date-epoch.sh
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  echo "$SOURCE_DATE_EPOCH"
elif [ -e .git ] && command -v git >/dev/null && epoch=$(git log -1 --format=%ct 2>/dev/null) &&
     [ -n "$epoch" ]; then
  echo "$epoch"
elif [ -f debian/changelog ] && command -v dpkg-parsechangelog >/dev/null; then
  dpkg-parsechangelog -l debian/changelog -S Timestamp
else
  echo "source-date-epoch.sh: no SOURCE_DATE_EPOCH, no git history and no debian/changelog" >&2
  exit 1
fi
