#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer (build-sanitize/) and runs
# the unit and soak suites, then the end-to-end suite with the sanitized game (valgrind's own runs
# left out: the two checkers do not mix). Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh test >/dev/null
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize --parallel "$(nproc)"
# The library replaces the SIGSEGV handler; keep the sanitizer's to get real traces. Full stacks
# let the suppressions see that a leak comes from inside the sound driver's installation.
export ASAN_OPTIONS=allow_user_segv_handler=0:fast_unwind_on_malloc=0:detect_leaks=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --preset sanitize "$@"
ctest --preset sanitize-e2e "$@"
