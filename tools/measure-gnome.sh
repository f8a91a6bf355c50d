#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Counts the starts of the game on a fresh headless GNOME Shell that never show its picture, or
# that Escape does not end: the Wayland rig's Measure test, several desktops at once, all of them
# on the same two cores, at each monitor size asked for.
# Usage: tools/measure-gnome.sh [build folder] [WxH:starts ...]; JOBS=N desktops at once
# (default 4), CORES=list for taskset (default 0,1), BUSY=N busy processes on those cores beside
# them (default 0), SURFACES=N surfaces that another Wayland client keeps making and destroying
# while the game starts, as a desktop's programs make theirs (default 0: no such client).
# Screenshots and logs of the starts without a picture are kept in KEEP=folder if given.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-wayland}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1280x720:200 1920x1080:200)
jobs=${JOBS:-4}
cores=${CORES:-0,1}
export RUDEVADUD_MEASURE_SURFACES=${SURFACES:-0}
batch=10  # starts in one run of the rig: each runs in namespaces of its own, bounded in time
out=$(mktemp -d /tmp/rudevadud-measure-gnome-XXXXXX)
pids=()
# Ends the rigs still running and removes the outputs.
finish() {
  for pid in "${pids[@]}"; do kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true; done
  rm -rf "$out"
}
trap finish EXIT
project=$PWD
for ((i = 0; i < ${BUSY:-0}; i++)); do
  taskset -c "$cores" bash -c 'while :; do :; done' &
  pids+=($!)
done
busy=("${pids[@]}")
for entry in "${sizes[@]}"; do
  size=${entry%%:*}
  starts=${entry##*:}
  pids=("${busy[@]}")
  start=$SECONDS
  for ((job = 0; job < jobs; job++)); do
    share=$(( starts / jobs + (job < starts % jobs ? 1 : 0) ))
    [ "$share" -gt 0 ] || continue
    mkdir -p "$out/$size.$job"
    # One job: its share of the starts in batches, one after the other, in a group of its own
    # that the timeout stays in (the inner script expands its own arguments).
    # shellcheck disable=SC2016
    setsid bash -c '
      set -euo pipefail
      share=$1 batch=$2 size=$3 cores=$4 project=$5 build=$6
      cd "$7"
      while [ "$share" -gt 0 ]; do
        n=$(( share < batch ? share : batch ))
        RUDEVADUD_MEASURE_RUNS=$n RUDEVADUD_MONITOR_SIZE=$size timeout --foreground 1500 \
          taskset -c "$cores" "$project/tests/wayland/desktop.sh" "$project/$build/wayland_tests" \
          --gtest_also_run_disabled_tests --gtest_filter=Measure.DISABLED_GnomeShellShowsTheGame \
          >>log 2>&1 || echo "measured|gnome $size|$n|0|0|0|$n| rig failed" >>log
        share=$(( share - n ))
      done' job "$share" "$batch" "$size" "$cores" "$project" "$build" "$out/$size.$job" &
    pids+=($!)
  done
  for pid in "${pids[@]:${#busy[@]}}"; do wait "$pid" || true; done
  pids=("${busy[@]}")
  if [ -n "${KEEP:-}" ]; then
    mkdir -p "$KEEP"
    find "$out" -name 'measure-blank-*' -path "*/$size.*" -exec cp {} "$KEEP/" \;
  fi
  { grep -h '^measured|' "$out/$size".*/log || true; } | awk -F'|' -v took=$((SECONDS - start)) \
      -v surfaces="${SURFACES:+, another client making $SURFACES surfaces}" '
    { what = $2; for (i = 3; i <= 7; i++) n[i] += $i; seen = seen $8 }
    END { printf "%s%s: %d starts, %d shown, %d without a picture, %d not ended by Escape, " \
                 "%d without a desktop (%d s)%s\n", what, surfaces, n[3], n[4], n[5], n[6], n[7], took,
                 seen ? "; seen:" seen : "" }'
done
