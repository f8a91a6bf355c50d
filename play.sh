#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds the game and starts it in the folder that holds its sounds.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh play
cd build-play
exec ./rudevadud
