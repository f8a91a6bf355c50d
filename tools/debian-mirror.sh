#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Prints the Debian archive mirror that this machine's apt uses, read from its apt sources now:
# the first binary ("deb") entry whose address ends in /debian, the security archive left aside.
set -euo pipefail
mirror=$(
  {
    # deb822 files: a stanza's Types line, then its URIs line.
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      awk 'tolower($1) == "types:" { deb = 0; for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
           tolower($1) == "uris:" && deb { for (i = 2; i <= NF; i++) print $i }' "$f"
    done
    # One-line files: deb [options] URI suite components.
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$f" ] || continue
      awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; break } }' "$f"
    done
  } | awk '$0 ~ /\/debian\/?$/ && $0 !~ /security/ { print; exit }'
)
if [ -z "$mirror" ]; then
  echo "debian-mirror.sh: no Debian mirror found in this machine's apt sources" >&2
  exit 1
fi
echo "${mirror%/}"
