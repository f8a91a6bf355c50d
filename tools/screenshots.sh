#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Regenerates the pictures of the three screens in docs/ with the end-to-end rig.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh test
ctest --preset pictures
mkdir -p docs
cp build/pictures/title.png build/pictures/play.png build/pictures/gameover.png docs/
