#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Counts how the game ends when termination requests race its start and its sound server stops
# or resumes, come while a stopped, grabbed or silent display holds the start, or during Reset's
# pause: the end-to-end rig's Measure tests, each kind split over several rigs at once.
# Usage: tools/measure-ends.sh [build folder] [kind:runs ...]; JOBS=N rigs at once (default 6).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
kinds=("$@")
if [ ${#kinds[@]} -eq 0 ]; then
  kinds=(EarlyRequests:300 EarlyIgnoredInterrupts:100 QuitsWithAResumingServer:100
         RequestsRacingAResumingServer:100 EscapeWithAServerStoppedInPlay:20
         EscapeToExit:20 RequestsInAStartOnAStoppedServer:100
         RequestsInAStartOnAGrabbedServer:100 RequestsInAStartOnASilentDisplay:100
         RequestsDuringTheResetPause:20)
fi
jobs=${JOBS:-6}
out=$(mktemp -d /tmp/rudevadud-measure-XXXXXX)
pids=()
# Ends the rigs still running and removes the outputs.
finish() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$out"
}
trap finish EXIT
for entry in "${kinds[@]}"; do
  kind=${entry%%:*}
  runs=${entry##*:}
  pids=()
  start=$SECONDS
  for ((job = 0; job < jobs; job++)); do
    share=$(( runs / jobs + (job < runs % jobs ? 1 : 0) ))
    [ "$share" -gt 0 ] || continue
    RUDEVADUD_MEASURE_RUNS=$share timeout 1800 "$build/e2e_tests" --gtest_also_run_disabled_tests \
      --gtest_filter="Measure.DISABLED_$kind" >"$out/$kind.$job" 2>&1 &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || true; done
  pids=()
  grep -h '^measured|' "$out/$kind".* | awk -F'|' -v took=$((SECONDS - start)) '
    { what = $2; for (i = 3; i <= 7; i++) n[i] += $i; seen = seen $8 }
    END { printf "%s: %d runs, %d fine, %d cores, %d hangs, %d other (%d s)%s\n", what, n[3],
          n[4], n[5], n[6], n[7], took, seen ? "; statuses not fine:" seen : "" }'
  for what in 'escape to exit' 'request to end'; do
    { grep -h "^$what " "$out/$kind".* || true; } | sort -k4 -n | awk -v what="$what" '
      { ms[NR] = $4 }
      END { if (NR) printf "  %s: %d to %d ms, median %d ms\n", what, ms[1], ms[NR],
                           ms[int((NR + 1) / 2)] }'
  done
done
