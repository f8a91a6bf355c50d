# SPDX-License-Identifier: MIT
# What the install checks share, sourced first by each: the project's folder and the build's (the
# check's two arguments, made absolute; the second only where it is given), a private work folder
# removed on exit, and fail, which says why the check fails and ends it.
# Usage: source "$(dirname "$0")/common.sh" NAME "$@"
#   (the work folder is /tmp/rudevadud-NAME-XXXXXX)

# shellcheck shell=bash disable=SC2034  # the folders are the sourcing check's
source=$(cd "$2" && pwd)
[ $# -lt 3 ] || build=$(cd "$3" && pwd)
work=$(mktemp -d "/tmp/rudevadud-$1-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }
