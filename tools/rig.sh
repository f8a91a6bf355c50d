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
#        tools/rig.sh serve READY COMMAND...        runs an X server in the foreground, ":N" on
#                                                   descriptor READY once it is ready (see serve)
set -euo pipefail
project=$(cd "$(dirname "$0")/.." && pwd)

start_wait=60  # s, how long an X server may take to find a free display and take clients

# Runs an X server as a child, with "-displayfd" added after its program's name; its output is
# this script's. Writes ":N" and a newline on file descriptor READY once it takes clients, and
# closes READY; then waits for it to end, passing a termination request on to it. Status 1 (the
# server ended) where it has not started within a minute. The C++ rig and start_server both
# start their servers through it.
serve() {
  local ready=$1 fifo pid number=""
  shift
  fifo=$(mktemp -d /tmp/rudevadud-displayfd-XXXXXX)
  mkfifo "$fifo/number"
  # The server's own copy of READY is closed: the caller sees its end once this script is done.
  (eval "exec $ready>&-"; exec "$1" -displayfd 9 "${@:2}" 9>"$fifo/number") &
  pid=$!
  trap 'kill -TERM "$pid" 2>/dev/null || true' TERM INT HUP
  # A minute at most: where the X socket folder is shared with many servers (a build root's),
  # the server tries the taken display numbers one by one, and each try takes a while.
  read -r -t "$start_wait" number <"$fifo/number" || true
  rm -r "$fifo"
  if [ -z "$number" ]; then
    echo "rig.sh: $1 did not start" >&2
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" || true
    exit 1
  fi
  echo ":$number" >&"$ready"
  eval "exec $ready>&-"
  local status=0
  wait "$pid" || status=$?
  # A request's trap interrupts the wait: the server is waited for to its end.
  while kill -0 "$pid" 2>/dev/null; do wait "$pid" || status=$?; done
  exit "$status"
}

# Starts an X server through serve in the background, its command given after FOLDER; prints
# ":N" once it is ready. Its log (stderr) and the id of its starter in FOLDER.
start_server() {
  local folder=$1 pid display=""
  shift
  mkdir -p "$folder"
  rm -f "$folder/ready"
  mkfifo "$folder/ready"
  "$project/tools/rig.sh" serve 3 "$@" 3>"$folder/ready" </dev/null >/dev/null \
    2>"$folder/xvfb.log" &
  pid=$!
  echo "$pid" >"$folder/xvfb.pid"
  # serve answers within its minute, or ends and closes the pipe: the bound here is a backstop.
  read -r -t $((start_wait + 30)) display <"$folder/ready" || true
  rm -f "$folder/ready"
  if [ -z "$display" ]; then
    echo "rig.sh: $1 did not start" >&2
    cat "$folder/xvfb.log" >&2
    stop_xvfb "$folder"
    exit 1
  fi
  echo "$display"
}

# Starts Xvfb of the given size (640 x 480 by default).
start_xvfb() {
  start_server "$1" Xvfb -screen 0 "${2:-640x480}x24" -nolisten tcp -noreset
}

# Starts X.Org with its dummy driver (tests/e2e/xorg-dummy.conf: 1920 x 1080, modes down to
# 640 x 480) as a private server, as root.
start_xorg() {
  mkdir -p "$1/conf.d"
  start_server "$1" Xorg -config "$project/tests/e2e/xorg-dummy.conf" \
    -configdir "$1/conf.d" -logfile "$1/xorg.log" -nolisten tcp -noreset -novtswitch -sharevts
}

# Ends the X server of FOLDER by its starter's id: TERM, which the starter passes on and waits
# out; after ten seconds KILL, to the server (the starter's one child) and the starter.
stop_xvfb() {
  local pid
  pid=$(cat "$1/xvfb.pid" 2>/dev/null) || return 0
  kill "$pid" 2>/dev/null || true
  if ! timeout 10 tail --pid="$pid" -f /dev/null; then
    pkill -KILL -P "$pid" || true
    kill -KILL "$pid" 2>/dev/null || true
  fi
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
  serve) serve "${2:?usage: rig.sh serve READY COMMAND...}" "${@:3}" ;;
  xvfb) start_xvfb "${2:?usage: rig.sh xvfb FOLDER [WIDTHxHEIGHT]}" "${3:-}" ;;
  xorg) start_xorg "${2:?usage: rig.sh xorg FOLDER}" ;;
  stop) stop_xvfb "${2:?usage: rig.sh stop FOLDER}" ;;
  title) wait_title "${2:?usage: rig.sh title DISPLAY SECONDS [PID]}" "${3:?}" "${4:-}" ;;
  *) echo "usage: tools/rig.sh xvfb FOLDER [WIDTHxHEIGHT] | xorg FOLDER | stop FOLDER |" \
       "title DISPLAY SECONDS [PID]" >&2
     exit 2 ;;
esac
