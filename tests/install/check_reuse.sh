#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every source file has its copyright and licence, as REUSE asks: `reuse lint`
# on a copy of the files the source tarball takes (tools/source-tarball.sh --list), so that build
# folders and a tree without git look the same.
# Usage: check_reuse.sh SOURCE_FOLDER
set -euo pipefail
# shellcheck source=tests/install/common.sh
source "$(dirname "$0")/common.sh" reuse "$@"
"$source/tools/source-tarball.sh" --list >"$work/list"
mkdir "$work/tree"
tar -C "$source" --create --null --files-from="$work/list" | tar -C "$work/tree" --extract
report=$(cd "$work/tree" && timeout 300 reuse lint 2>&1) || { echo "$report"; exit 1; }
sed -n '/^# SUMMARY/,$p' <<<"$report"
