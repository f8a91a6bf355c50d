#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Measures the real game under Xvfb: frames per second in play with the ball in flight, against a
# loop of the library's rest(10) alone run at the same time; CPU share, peak memory, and the time
# from the start to the first title frame. The frames are counted from outside the game by a
# preloaded probe (frame_probe.so) that counts its 10 ms pauses.
# With a third argument, the Windows game of that folder (the unpacked zip) runs under Wine in a
# fresh prefix, against the Windows build of the same rest(10) loop, which the script cross-builds
# against the library of tools/build-windows.sh; the probe then counts Wine's Sleep(10) pauses.
# BENCH_SCREEN=WxH gives the X screen another size than 640x480: one without a 640 x 480 mode,
# where the game draws its picture scaled to fill it; the X server's CPU share, which then does
# the scaling, is given too. BENCH_XORG=1 runs it on X.Org's dummy driver instead (as root,
# tools/rig.sh xorg): a 1920 x 1080 monitor whose modes include 640 x 480.
# Usage: bench/frame_rate.sh [SECONDS] [BUILD_FOLDER] [WINDOWS_GAME_FOLDER [WINDOWS_BUILD]]
set -euo pipefail
seconds=${1:-10}
project=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${2:-$project/build}" && pwd)
windows=${3:+$(cd "$3" && pwd)}
for tool in Xvfb xdotool pulseaudio; do
  command -v $tool >/dev/null || { echo "frame_rate.sh: $tool is missing (tools/setup.sh test)"; exit 1; }
done
if ! { [ -x "$build/rudevadud" ] && [ -f "$build/frame_probe.so" ] && [ -x "$build/rest_loop" ]; }; then
  echo "frame_rate.sh: build the game and its benchmarks first (tools/setup.sh test)"; exit 1
fi

work=$(mktemp -d /tmp/rudevadud-bench-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  "$project/tools/rig.sh" stop "$work/x"
  [ -n "${server:-}" ] && timeout 30 "$server" -k
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A private X server on a display number it picks, and a private audio server with a null sink.
if [ -n "${BENCH_XORG:-}" ]; then
  DISPLAY=$("$project/tools/rig.sh" xorg "$work/x")
else
  DISPLAY=$("$project/tools/rig.sh" xvfb "$work/x" "${BENCH_SCREEN:-640x480}")
fi
export DISPLAY
# The X server is the one child of its starter, whose id the rig keeps.
xvfb=$(pgrep -P "$(cat "$work/x/xvfb.pid")")
mkdir -p "$work/pulse" "$work/home" "$work/game"
HOME="$work/pulse" XDG_RUNTIME_DIR="$work/pulse" PULSE_RUNTIME_PATH="$work/pulse" \
  PULSE_STATE_PATH="$work/pulse" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
  --use-pid-file=no -L "module-native-protocol-unix socket=$work/pulse/native auth-anonymous=1" \
  -L "module-null-sink sink_name=bench" 2>"$work/pulse.log" &
pids+=($!)
for _ in $(seq 100); do pactl --server="unix:$work/pulse/native" info >/dev/null 2>&1 && break; sleep 0.05; done
printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' >"$work/home/.asoundrc"
cp "$build"/*.wav "$work/game/"

# The programs measured, and what they run under.
game_cmd=("$build/rudevadud")
rest_cmd=("$build/rest_loop")
game_probe=()
rest_probe=()
if [ -n "$windows" ]; then
  wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
  server=$(command -v wineserver || echo /usr/lib/wine/wineserver)
  # The link line tools/build-windows.sh wrote for the library.
  allegro=$(cd "${4:-$(dirname "$0")/../build-windows}/allegro/prefix" && pwd)
  read -r -a allegro_flags <<<"$(PKG_CONFIG_LIBDIR="$allegro/lib/pkgconfig" PKG_CONFIG_PATH="" \
    pkg-config --cflags --libs allegro)"
  x86_64-w64-mingw32-g++-win32 -O2 "$(dirname "$0")/rest_loop.cpp" "${allegro_flags[@]}" -static \
    -o "$work/rest_loop.exe"
  export WINEPREFIX=$work/wine WINEDEBUG=-all
  "$(dirname "$0")/../tools/windows/new-wine-prefix.sh" "$WINEPREFIX"
  # Wine's renderer set to GDI: its default, Direct3D (here on Mesa's software renderer, with no
  # GPU under Xvfb), polls its command queue on a thread of its own and costs more than a core;
  # the DirectDraw game gets the same frames through GDI.
  env -u DISPLAY timeout 120 "$wine" reg add 'HKCU\Software\Wine\Direct3D' /v renderer \
    /t REG_SZ /d gdi /f >/dev/null 2>&1
  timeout 120 "$server" -w
  cp "$windows/rudevadud.exe" "$work/game/"
  game_cmd=("$wine" ./rudevadud.exe)
  rest_cmd=("$wine" "$work/rest_loop.exe")
  game_probe=(FRAME_PROBE_COUNT=select FRAME_PROBE_PROCESS=rudevadud.exe)
  rest_probe=(FRAME_PROBE_COUNT=select FRAME_PROBE_PROCESS=rest_loop.exe)
fi

now_ns() { date +%s%N; }
# The probe's counters: frames, first copy to the screen, load time, time between pauses.
probe() { od -An -t u8 -v "$1" | tr -s ' \n' ' '; }
frames() { probe "$1" | awk '{print $1}'; }
work_ns() { probe "$1" | awk '{print $4}'; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

start=$(now_ns)
(cd "$work/game" && exec env HOME="$work/home" PULSE_SERVER="unix:$work/pulse/native" \
  FRAME_PROBE_FILE="$work/game.probe" LD_PRELOAD="$build/frame_probe.so" "${game_probe[@]}" \
  "${game_cmd[@]}" >"$work/game.log" 2>&1) &
game=$!
pids+=("$game")
env HOME="$work/home" FRAME_PROBE_FILE="$work/rest.probe" LD_PRELOAD="$build/frame_probe.so" \
  "${rest_probe[@]}" "${rest_cmd[@]}" >"$work/rest.log" 2>&1 &
rest=$!
pids+=("$rest")

if [ -z "$windows" ]; then
  for _ in $(seq 200); do
    [ -s "$work/game.probe" ] && [ "$(probe "$work/game.probe" | awk '{print $2}')" != 0 ] && break
    sleep 0.01
  done
  first_copy=$(probe "$work/game.probe" | awk '{print $2}')
  first_title_ms=$(( (first_copy - start) / 1000000 ))
else
  # Wine's start is not the game's: the first frame is not timed, the game is given time to start
  # and the pointer is moved in, without which Wine's window gets no keys.
  for _ in $(seq 600); do
    [ -s "$work/game.probe" ] && [ "$(frames "$work/game.probe")" -gt 0 ] && break
    sleep 0.1
  done
  sleep 1
  xdotool mousemove 320 240
  first_title_ms=-1
fi

# Enter starts a match; Space held keeps relaunching the ball, so it is always in flight.
xdotool keydown Return; sleep 0.1; xdotool keyup Return
xdotool keydown space
sleep 1
hz=$(getconf CLK_TCK)
g0=$(frames "$work/game.probe"); r0=$(frames "$work/rest.probe"); c0=$(cpu_ticks $game); t0=$(now_ns)
w0=$(work_ns "$work/game.probe")
x0=$(cpu_ticks "$xvfb")
sleep "$seconds"
g1=$(frames "$work/game.probe"); r1=$(frames "$work/rest.probe"); c1=$(cpu_ticks $game); t1=$(now_ns)
w1=$(work_ns "$work/game.probe")
x1=$(cpu_ticks "$xvfb")
peak_kb=$(awk '/VmHWM/ {print $2}' "/proc/$game/status")
xdotool keyup space
xdotool keydown Escape; sleep 0.1; xdotool keyup Escape
wait $game || true

awk -v g=$((g1 - g0)) -v r=$((r1 - r0)) -v c=$((c1 - c0)) -v x=$((x1 - x0)) -v hz="$hz" -v ns=$((t1 - t0)) \
    -v kb="$peak_kb" -v first="$first_title_ms" -v w=$((w1 - w0)) 'BEGIN {
  s = ns / 1e9
  printf "measured for %.2f s in play, ball in flight\n", s
  printf "game frames per second:      %.2f\n", g / s
  printf "rest(10) loop per second:    %.2f\n", r / s
  printf "ratio game / rest loop:      %.2f %%\n", 100 * g / r
  if (w > 0) printf "game time between pauses:    %.0f us a frame, pause %.0f us\n", w / g / 1000, (ns - w) / g / 1000
  printf "game CPU share of one core:  %.2f %%\n", 100 * c / hz / s
  printf "X server CPU share:          %.2f %%\n", 100 * x / hz / s
  printf "game peak resident memory:   %.1f MB\n", kb / 1024
  if (first >= 0) printf "start to first title frame:  %d ms\n", first
}'
