#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Measures how soon a key shows on the screen, and how evenly the frames come, for the real game
# under a private Xvfb: key_latency presses a cursor key through XTest at random phases of the
# frame and watches the screen through XDamage, reading the paddle's row back at each update; then
# holds the keys for the intervals between updates. The game runs silently (no audio server).
# BENCH_SCREEN=WxH gives the X screen another size than 640x480, where the game draws its picture
# scaled; BENCH_PRESSES (300) and BENCH_HELD (30 s) set the two parts' lengths. The figures are
# printed and kept in OUTPUT_FOLDER (latency.txt, intervals.txt, summary.txt), which
# bench/latency_plot.sh draws.
# BENCH_DESKTOP=gnome measures the game on a fresh headless GNOME Shell instead, to its Xwayland
# window on a virtual monitor of 1920 x 1080; BUILD_FOLDER is then a build of the Wayland tests with
# the benchmarks (cmake --preset wayland -DRUDEVADUD_BENCH=ON).
# With a third argument, the Windows game of that folder (the unpacked zip) runs under Wine in a
# fresh prefix (its renderer GDI, as bench/frame_rate.sh sets it), the pointer moved into its
# window, without which Wine's window gets no keys.
# Usage: bench/latency.sh [BUILD_FOLDER] [OUTPUT_FOLDER] [WINDOWS_GAME_FOLDER]
set -euo pipefail
project=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$project/build}" && pwd)
command -v Xvfb >/dev/null || { echo "latency.sh: Xvfb is missing (tools/setup.sh test)"; exit 1; }
if ! { [ -x "$build/rudevadud" ] && [ -x "$build/key_latency" ]; }; then
  echo "latency.sh: build the game and key_latency first (tools/setup.sh test)"; exit 1
fi
windows=${3:+$(cd "$3" && pwd)}
out=${2:-$(mktemp -d /tmp/rudevadud-latency-XXXXXX)}
mkdir -p "$out"
out=$(cd "$out" && pwd)

if [ "${BENCH_DESKTOP:-}" = gnome ]; then
  # The desktop runs in namespaces of its own with a private /tmp, which binds back the build
  # folder and the working folder only: the figures are written from there.
  [ -x "$build/wayland_tests" ] || { echo "latency.sh: BUILD_FOLDER must hold the Wayland" \
    "tests and key_latency (cmake --preset wayland -DRUDEVADUD_BENCH=ON)"; exit 1; }
  cd "$out"
  RUDEVADUD_KEY_LATENCY="$build/key_latency" \
    RUDEVADUD_KEY_LATENCY_ARGS="${BENCH_PRESSES:-300} ${BENCH_HELD:-30} $out" \
    RUDEVADUD_MONITOR_SIZE=1920x1080 \
    timeout $((300 + ${BENCH_HELD:-30} + ${BENCH_PRESSES:-300} / 5)) \
    "$project/tests/wayland/desktop.sh" "$build/wayland_tests" --gtest_also_run_disabled_tests \
    --gtest_filter=Measure.DISABLED_KeyLatencyOnGnomeShell
  echo "GNOME Shell 1920x1080, figures in $out"
  exit 0
fi

work=$(mktemp -d /tmp/rudevadud-bench-XXXXXX)
game=""
cleanup() {
  [ -z "$game" ] || kill "$game" 2>/dev/null || true
  [ -z "$game" ] || timeout 10 tail --pid="$game" -f /dev/null || kill -KILL "$game" 2>/dev/null || true
  "$project/tools/rig.sh" stop "$work/x"
  [ -z "${server:-}" ] || timeout 30 "$server" -k || true
  rm -rf "$work"
}
trap cleanup EXIT

DISPLAY=$("$project/tools/rig.sh" xvfb "$work/x" "${BENCH_SCREEN:-640x480}")
export DISPLAY
mkdir -p "$work/home" "$work/game"
game_cmd=("$build/rudevadud")
if [ -n "$windows" ]; then
  wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
  server=$(command -v wineserver || echo /usr/lib/wine/wineserver)
  export WINEPREFIX=$work/wine WINEDEBUG=-all
  "$project/tools/windows/new-wine-prefix.sh" "$WINEPREFIX"
  env -u DISPLAY timeout 120 "$wine" reg add 'HKCU\Software\Wine\Direct3D' /v renderer \
    /t REG_SZ /d gdi /f >/dev/null 2>&1
  timeout 120 "$server" -w
  cp "$windows/rudevadud.exe" "$work/game/"
  game_cmd=("$wine" ./rudevadud.exe)
fi
(cd "$work/game" && exec env HOME="$work/home" PULSE_SERVER="unix:$work/none" \
  "${game_cmd[@]}" >"$work/game.log" 2>&1) &
game=$!
# key_latency presses Enter until the match shows, for ten seconds at most; Wine's start comes
# first.
if [ -n "$windows" ]; then
  sleep 5
  command -v xdotool >/dev/null && xdotool mousemove 320 240
fi
sleep 1
timeout $((60 + ${BENCH_HELD:-30} + ${BENCH_PRESSES:-300} / 5)) \
  "$build/key_latency" "${BENCH_PRESSES:-300}" "${BENCH_HELD:-30}" "$out"
echo "screen ${BENCH_SCREEN:-640x480}, figures in $out"
