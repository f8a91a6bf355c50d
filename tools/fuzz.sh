#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer target on sound files with clang (build-fuzz/) and runs it for the given
# number of seconds (default 60) from a corpus seeded with the game's own short effect.
# Usage: tools/fuzz.sh [SECONDS] [CORPUS_FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
tools/setup.sh fuzz >/dev/null
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --parallel "$(nproc)"
corpus=${2:-build-fuzz/corpus}
mkdir -p "$corpus"
cp build-fuzz/beep1.wav "$corpus/"
build-fuzz/wav_fuzz -malloc_limit_mb=512 -max_len=8192 -max_total_time="$seconds" -dict=fuzz/wav.dict \
  -print_final_stats=1 "$corpus"
