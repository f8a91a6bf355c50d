#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Regenerates the pictures of the three screens in docs/ with the end-to-end rig.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh test
mkdir -p docs
RUDEVADUD_PICTURES="$PWD/docs" build/e2e_tests --gtest_also_run_disabled_tests \
  --gtest_filter='Player.DISABLED_WritesTheThreeScreens' | tee /dev/stderr |
  grep -q '^\[  PASSED  \] 1 test\.$'
