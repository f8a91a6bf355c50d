#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Counts starts of the game on a 1920 x 1080 Xvfb whose window manager (openbox) is killed by
# SIGKILL 0-30 ms after the game starts: how many hang (the game's window not shown full screen
# with the keyboard focus within 10 s), how many are shown but unfocused or not full screen, and
# how many end with status 0 on an Escape held down by XTest on the focused window (the keys reach
# the game). Each run starts a fresh openbox first and waits for it to be ready.
# Usage: tools/measure-wm-kill.sh [RUNS] [BUILD_FOLDER]   (RUDEVADUD_GAME=path for another game)
set -euo pipefail
runs=${1:-100}
project=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${2:-$project/build}" && pwd)
game=${RUDEVADUD_GAME:-$build/rudevadud}
for tool in Xvfb openbox xdotool xprop; do
  command -v $tool >/dev/null ||
    { echo "measure-wm-kill.sh: $tool is missing (tools/setup.sh test; apt-get install openbox)"; exit 1; }
done

work=$(mktemp -d /tmp/rudevadud-wm-kill-XXXXXX)
wm=
pid=
cleanup() {
  if [ -n "$pid" ]; then kill -9 "$pid" 2>/dev/null || true; fi
  if [ -n "$wm" ]; then kill -9 "$wm" 2>/dev/null || true; fi
  "$project/tools/rig.sh" stop "$work/x"
  rm -rf "$work"
}
trap cleanup EXIT
DISPLAY=$("$project/tools/rig.sh" xvfb "$work/x" 1920x1080)
export DISPLAY
mkdir -p "$work/home" "$work/game"
printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' >"$work/home/.asoundrc"
cp "$build"/*.wav "$work/game/"

# Whether openbox is up: the root names a check window that exists and names itself.
wm_ready() {
  local named
  named=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | awk '/window id/ {print $NF}')
  [ -n "$named" ] && xprop -id "$named" _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "$named"
}

# Whether the game's window has the focus and fills the screen.
filled_and_focused() {
  local focus geometry
  focus=$(xdotool getwindowfocus 2>/dev/null) || return 1
  xprop -id "$focus" WM_CLASS 2>/dev/null | grep -q '"Rudevadud"$' || return 1
  geometry=$(xdotool getwindowgeometry --shell "$focus" 2>/dev/null)
  grep -q '^WIDTH=1920$' <<<"$geometry" && grep -q '^HEIGHT=1080$' <<<"$geometry"
}

hangs=0 unfocused=0 escaped=0
for run in $(seq "$runs"); do
  HOME=$work/home openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wm=$!
  for _ in $(seq 200); do wm_ready && break; sleep 0.05; done
  delay=$((RANDOM % 31))
  (cd "$work/game" && HOME=$work/home PULSE_SERVER=unix:$work/no-server exec "$game") \
    >"$work/game.log" 2>&1 &
  pid=$!
  sleep "$(printf '0.%03d' "$delay")"
  kill -9 "$wm"
  wait "$wm" 2>/dev/null || true
  wm=
  shown=no
  for _ in $(seq 100); do
    if filled_and_focused; then shown=yes; break; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ $shown = no ]; then
    if xdotool search --class '^Rudevadud$' >/dev/null 2>&1 &&
       [ -n "$(xdotool search --onlyvisible --class '^Rudevadud$' 2>/dev/null)" ]; then
      unfocused=$((unfocused + 1)); what="shown, not focused or not full screen"
    else
      hangs=$((hangs + 1)); what="hung: no window shown"
    fi
  fi
  # Held a while: the game looks at its keys once a frame, and a quick tap falls between two.
  xdotool keydown Escape
  sleep 0.2
  xdotool keyup Escape
  status=none
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -9 "$pid"
  fi
  wait "$pid" 2>/dev/null && status=0 || status=$?
  pid=
  [ "$status" = 0 ] && escaped=$((escaped + 1))
  if [ $shown = no ]; then
    echo "run $run (killed after $delay ms): $what; exit status $status"
  elif [ "$status" != 0 ]; then
    echo "run $run (killed after $delay ms): filled and focused; exit status $status"
  fi
  # The next openbox starts on a screen without the game's window.
  sleep 0.1
done
echo "runs $runs, window manager killed 0-30 ms after the start"
echo "hangs $hangs, shown but unfocused or not full screen $unfocused, ended by Escape $escaped"
