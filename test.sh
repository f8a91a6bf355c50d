#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds the game and its tests, and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh test
ctest --preset default "$@"
