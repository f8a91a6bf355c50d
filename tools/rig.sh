#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The end-to-end rig for the shell tools and benchmarks: a private X server on a display number
# it picks itself, and whether a screen shows the title's golden picture, tests/data/title.png,
# which the end-to-end tests compare the screen with too.
# Usage: tools/rig.sh xvfb FOLDER [WIDTHxHEIGHT]    starts Xvfb (default 640x480) and prints ":N"
#                                                   once it is ready; its log and id in FOLDER
#        tools/rig.sh xorg FOLDER                   the same with X.Org's dummy driver (as root)
#        tools/rig.sh stop FOLDER                   ends the Xvfb started with that FOLDER
#        tools/rig.sh title DISPLAY SECONDS [PID]   status 0 once the title shows, pixel for
#                                                   pixel; 1 after SECONDS or once PID has ended
set -euo pipefail
project=$(cd "$(dirname "$0")/.." && pwd)

# Starts an X server, its command given with "-displayfd 3" among its arguments, its display
# number written to FOLDER/display; prints ":N" once it is ready. Its log and id in FOLDER.
start_server() {
  local folder=$1 pid
  shift
  mkdir -p "$folder"
  rm -f "$folder/display"
  "$@" 3>"$folder/display" </dev/null >/dev/null 2>"$folder/xvfb.log" &
  pid=$!
  echo "$pid" >"$folder/xvfb.pid"
  # A minute at most: where the X socket folder is shared with many servers (a build root's),
  # the server tries the taken display numbers one by one, and each try takes a while.
  for _ in $(seq 600); do
    [ -s "$folder/display" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$folder/display" ]; then
    echo "rig.sh: $1 did not start" >&2
    cat "$folder/xvfb.log" >&2
    kill "$pid" 2>/dev/null || true
    exit 1
  fi
  echo ":$(head -n 1 "$folder/display")"
}

# Starts Xvfb of the given size (640 x 480 by default).
start_xvfb() {
  start_server "$1" Xvfb -displayfd 3 -screen 0 "${2:-640x480}x24" -nolisten tcp -noreset
}

# Starts X.Org with its dummy driver (tests/e2e/xorg-dummy.conf: 1920 x 1080, modes down to
# 640 x 480) as a private server, as root.
start_xorg() {
  mkdir -p "$1/conf.d"
  start_server "$1" Xorg -displayfd 3 -config "$project/tests/e2e/xorg-dummy.conf" \
    -configdir "$1/conf.d" -logfile "$1/xorg.log" -nolisten tcp -noreset -novtswitch -sharevts
}

# Ends the Xvfb of FOLDER by its id: TERM, then KILL after ten seconds.
stop_xvfb() {
  local pid
  pid=$(cat "$1/xvfb.pid" 2>/dev/null) || return 0
  kill "$pid" 2>/dev/null || true
  timeout 10 tail --pid="$pid" -f /dev/null || kill -KILL "$pid" 2>/dev/null || true
  rm -f "$1/xvfb.pid"
}

# Whether the screen of DISPLAY is the title picture, pixel for pixel (the screenshot into FILE).
shows_title() {
  timeout 10 xwd -root -silent -display "$1" 2>/dev/null |
    timeout 10 convert xwd:- "$2" 2>/dev/null &&
    [ "$(timeout 10 compare -metric AE "$project/tests/data/title.png" "$2" null: 2>&1)" = 0 ]
}

# Waits for the title on DISPLAY for SECONDS, or until PID has ended.
wait_title() {
  local display=$1 end=$(($(date +%s) + $2)) pid=${3:-}
  shot=$(mktemp --suffix=.png /tmp/rudevadud-shot-XXXXXX)
  trap 'rm -f "$shot"' EXIT
  until shows_title "$display" "$shot"; do
    if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then return 1; fi
    [ "$(date +%s)" -lt "$end" ] || return 1
    sleep 0.5
  done
}

case "${1:-}" in
  xvfb) start_xvfb "${2:?usage: rig.sh xvfb FOLDER [WIDTHxHEIGHT]}" "${3:-}" ;;
  xorg) start_xorg "${2:?usage: rig.sh xorg FOLDER}" ;;
  stop) stop_xvfb "${2:?usage: rig.sh stop FOLDER}" ;;
  title) wait_title "${2:?usage: rig.sh title DISPLAY SECONDS [PID]}" "${3:?}" "${4:-}" ;;
  *) echo "usage: tools/rig.sh xvfb FOLDER [WIDTHxHEIGHT] | xorg FOLDER | stop FOLDER |" \
       "title DISPLAY SECONDS [PID]" >&2
     exit 2 ;;
esac
