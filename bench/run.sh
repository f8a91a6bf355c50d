#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds everything, then runs the frame benchmarks and the frame-rate measurement of the game.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh test
build/frame_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
bench/frame_rate.sh 10 build
