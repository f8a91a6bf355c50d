#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Measures the real game under Xvfb: frames per second in play with the ball in flight, against a
# loop of the library's rest(10) alone run at the same time; CPU share, peak memory, and the time
# from the start to the first title frame. The frames are counted from outside the game by a
# preloaded probe (frame_probe.so) that counts its 10 ms pauses.
# Usage: bench/frame_rate.sh [SECONDS] [BUILD_FOLDER]
set -euo pipefail
seconds=${1:-10}
build=$(cd "${2:-$(dirname "$0")/../build}" && pwd)
for tool in Xvfb xdotool pulseaudio; do
  command -v $tool >/dev/null || { echo "frame_rate.sh: $tool is missing (tools/setup.sh test)"; exit 1; }
done
[ -x "$build/rudevadud" ] && [ -f "$build/frame_probe.so" ] && [ -x "$build/rest_loop" ] ||
  { echo "frame_rate.sh: build the game and its benchmarks first (tools/setup.sh test)"; exit 1; }

work=$(mktemp -d /tmp/rudevadud-bench-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A private X server on a display number it picks, and a private audio server with a null sink.
Xvfb -displayfd 9 -screen 0 640x480x24 -nolisten tcp -noreset 9>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=:$(head -n1 "$work/display")
mkdir -p "$work/pulse" "$work/home" "$work/game"
HOME="$work/pulse" XDG_RUNTIME_DIR="$work/pulse" PULSE_RUNTIME_PATH="$work/pulse" \
  PULSE_STATE_PATH="$work/pulse" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
  --use-pid-file=no -L "module-native-protocol-unix socket=$work/pulse/native auth-anonymous=1" \
  -L "module-null-sink sink_name=bench" 2>"$work/pulse.log" &
pids+=($!)
for _ in $(seq 100); do pactl --server="unix:$work/pulse/native" info >/dev/null 2>&1 && break; sleep 0.05; done
printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' >"$work/home/.asoundrc"
cp "$build"/*.wav "$work/game/"

now_ns() { date +%s%N; }
# The probe's counters: frames, first copy to the screen, load time.
probe() { od -An -t u8 -v "$1" | tr -s ' \n' ' '; }
frames() { probe "$1" | awk '{print $1}'; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

start=$(now_ns)
(cd "$work/game" && HOME="$work/home" PULSE_SERVER="unix:$work/pulse/native" \
  FRAME_PROBE_FILE="$work/game.probe" LD_PRELOAD="$build/frame_probe.so" \
  exec "$build/rudevadud" >"$work/game.log" 2>&1) &
game=$!
pids+=($game)
HOME="$work/home" FRAME_PROBE_FILE="$work/rest.probe" LD_PRELOAD="$build/frame_probe.so" \
  "$build/rest_loop" >"$work/rest.log" 2>&1 &
rest=$!
pids+=($rest)

for _ in $(seq 200); do
  [ -s "$work/game.probe" ] && [ "$(probe "$work/game.probe" | awk '{print $2}')" != 0 ] && break
  sleep 0.01
done
first_copy=$(probe "$work/game.probe" | awk '{print $2}')
first_title_ms=$(( (first_copy - start) / 1000000 ))

# Enter starts a match; Space held keeps relaunching the ball, so it is always in flight.
xdotool keydown Return; sleep 0.1; xdotool keyup Return
xdotool keydown space
sleep 1
hz=$(getconf CLK_TCK)
g0=$(frames "$work/game.probe"); r0=$(frames "$work/rest.probe"); c0=$(cpu_ticks $game); t0=$(now_ns)
sleep "$seconds"
g1=$(frames "$work/game.probe"); r1=$(frames "$work/rest.probe"); c1=$(cpu_ticks $game); t1=$(now_ns)
peak_kb=$(awk '/VmHWM/ {print $2}' "/proc/$game/status")
xdotool keyup space
xdotool keydown Escape; sleep 0.1; xdotool keyup Escape
wait $game || true

awk -v g=$((g1 - g0)) -v r=$((r1 - r0)) -v c=$((c1 - c0)) -v hz="$hz" -v ns=$((t1 - t0)) \
    -v kb="$peak_kb" -v first="$first_title_ms" 'BEGIN {
  s = ns / 1e9
  printf "measured for %.2f s in play, ball in flight\n", s
  printf "game frames per second:      %.2f\n", g / s
  printf "rest(10) loop per second:    %.2f\n", r / s
  printf "ratio game / rest loop:      %.2f %%\n", 100 * g / r
  printf "game CPU share of one core:  %.2f %%\n", 100 * c / hz / s
  printf "game peak resident memory:   %.1f MB\n", kb / 1024
  printf "start to first title frame:  %d ms\n", first
}'
