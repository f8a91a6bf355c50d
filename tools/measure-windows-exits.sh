#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Counts the exits of the installed Windows game under Wine that hang: the installer run silently
# into a fresh prefix, then RUNS starts from its Start menu entry (as a player's click starts it:
# Wine's start with the shortcut, which does not wait), each to the title, Escape held with
# the pointer over the game, and the game's process given BOUND seconds to end. JOBS slots at a
# time, each on an X server, Wine prefix (a copy of the installed one) and, when asked for, a
# PulseAudio null sink of its own. A measurement, not a test: one line per exit, a summary last.
# Usage: tools/measure-windows-exits.sh [RUNS] [INSTALLER]   (RUNS for each kind, default 300;
#        INSTALLER default: a new tools/build-windows.sh run's)
#        environment: JOBS (default 6), BOUND (default 10 s), SOUND (off, on or both, the
#        default: the kinds measured), EXE (an executable put in place of the installed one,
#        such as the unstripped build-windows/game/rudevadud.exe, for names in backtraces),
#        AWAY (seconds: a click in the console window at a moment within them after Escape,
#        a player's click elsewhere), SCREEN (the X servers' size, default 1920x1080: the game
#        in a window beside its console), TRACES (a folder: every thread's backtrace of each
#        hung exit, by winedbg, is kept there)
set -euo pipefail
cd "$(dirname "$0")/.."
project=$PWD
runs=${1:-300}
if [ -z "${2:-}" ]; then
  tools/build-windows.sh build-windows >/dev/null
fi
installer=$(realpath "${2:-$(sed -n 's/^installer=//p' build-windows/manifest)}")
jobs=${JOBS:-6}
bound=${BOUND:-10}
screen=${SCREEN:-1920x1080}
case ${SOUND:-both} in
  off) kinds=(off) ;;
  on) kinds=(on) ;;
  both) kinds=(off on) ;;
  *) echo "measure-windows-exits.sh: SOUND is off, on or both" >&2; exit 2 ;;
esac
traces=${TRACES:+$(realpath -m "$TRACES")}
tools/setup.sh wine >/dev/null
for tool in Xvfb xwd convert compare xdotool pulseaudio pactl; do
  command -v "$tool" >/dev/null ||
    { echo "measure-windows-exits.sh: $tool is missing; tools/setup.sh test installs it" >&2
      exit 1; }
done
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
server=$(command -v wineserver || echo /usr/lib/wine/wineserver)
[ -z "$traces" ] || mkdir -p "$traces"

root=$(mktemp -d /tmp/rudevadud-exits-XXXXXX)
slots=()
# Ends every slot's runs, Wine session, sound server and X server, then removes the folder.
finish() {
  local slot
  for pid in "${slots[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${slots[@]}"; do wait "$pid" 2>/dev/null || true; done
  for slot in "$root"/slot-*; do
    [ -d "$slot" ] || continue
    if [ -d "$slot/prefix" ]; then
      WINEPREFIX=$slot/prefix timeout 30 "$server" -k 2>/dev/null || true
    fi
    stop_sound "$slot"
    tools/rig.sh stop "$slot"
  done
  rm -rf "$root"
}
trap finish EXIT

# Starts the slot's PulseAudio with a null sink, as the end-to-end rig makes it; its id kept.
start_sound() {
  local pulse=$1/pulse
  mkdir -p "$pulse"
  chmod 0700 "$pulse"
  HOME=$pulse XDG_RUNTIME_DIR=$pulse PULSE_RUNTIME_PATH=$pulse PULSE_STATE_PATH=$pulse \
    env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS pulseaudio -n --daemonize=no --exit-idle-time=-1 \
    --use-pid-file=no -L "module-native-protocol-unix socket=$pulse/native auth-anonymous=1" \
    -L "module-null-sink sink_name=rig rate=22050 channels=1" -L module-always-sink \
    </dev/null >"$1/pulse.log" 2>&1 &
  echo $! >"$1/pulse.pid"
  for _ in $(seq 300); do
    timeout 10 pactl --server="unix:$pulse/native" info >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "measure-windows-exits.sh: the sound server of $1 did not start" >&2
  return 1
}

# Ends the slot's PulseAudio by its id, if it has one.
stop_sound() {
  local pid
  pid=$(cat "$1/pulse.pid" 2>/dev/null) || return 0
  kill "$pid" 2>/dev/null || true
  timeout 10 tail --pid="$pid" -f /dev/null || kill -KILL "$pid" 2>/dev/null || true
  rm -f "$1/pulse.pid"
}

# The Unix id of the game's process in the prefix PREFIX (Wine runs each Windows process as a
# Unix one, its command line the Windows path), if one runs.
game_pid() {
  local proc
  for proc in /proc/[0-9]*; do
    [[ $(tr '\0' ' ' 2>/dev/null <"$proc/cmdline") == *'\rudevadud.exe'* ]] || continue
    if tr '\0' '\n' 2>/dev/null <"$proc/environ" | grep -qxF "WINEPREFIX=$1"; then
      echo "${proc#/proc/}"
      return 0
    fi
  done
  return 1
}

# Whether the game's window on DISPLAY shows the title picture of docs/title.png, pixel for
# pixel, in its client area (the 640 x 480 at the foot of Wine's frame, centred); the window's
# centre, where the pointer goes, is written into FILE.center.
window_shows_title() {
  local window geometry x y w h border
  window=$(timeout 10 xdotool search --onlyvisible --name '^Rudevadud$' 2>/dev/null | head -n 1) ||
    return 1
  [ -n "$window" ] || return 1
  geometry=$(timeout 10 xdotool getwindowgeometry --shell "$window" 2>/dev/null) || return 1
  x=$(sed -n 's/^X=//p' <<<"$geometry")
  y=$(sed -n 's/^Y=//p' <<<"$geometry")
  w=$(sed -n 's/^WIDTH=//p' <<<"$geometry")
  h=$(sed -n 's/^HEIGHT=//p' <<<"$geometry")
  border=$(((w - 640) / 2))
  echo "$((x + w / 2)) $((y + h / 2))" >"$2.center"
  timeout 10 xwd -root -silent -display "$1" 2>/dev/null |
    timeout 10 convert xwd:- -crop "640x480+$((x + border))+$((y + h - 480 - border))" +repage \
      "$2" 2>/dev/null &&
    [ "$(timeout 10 compare -metric AE "$project/docs/title.png" "$2" null: 2>&1)" = 0 ]
}

# Waits up to SECONDS for the title in the game's window on DISPLAY (shot files under FILE).
wait_window_title() {
  local end=$(($(date +%s) + $2))
  until window_shows_title "$1" "$3"; do
    [ "$(date +%s)" -lt "$end" ] || return 1
    sleep 0.5
  done
}

# Clicks in the game's console window at a moment within AWAY seconds (spread over the runs by
# RUN's number), as a player clicking elsewhere while the game closes.
focus_away() {
  local console geometry
  sleep "$(awk -v run="$1" -v away="$AWAY" 'BEGIN { srand(run); print rand() * away }')"
  console=$(timeout 10 xdotool search --name 'rudevadud\.exe$' 2>/dev/null | head -n 1) || return 0
  [ -n "$console" ] || return 0
  geometry=$(timeout 10 xdotool getwindowgeometry --shell "$console" 2>/dev/null) || return 0
  timeout 10 xdotool mousemove "$(($(sed -n 's/^X=//p' <<<"$geometry") + 40))" \
    "$(($(sed -n 's/^Y=//p' <<<"$geometry") + 60))" click 1 2>/dev/null || true
}

# Every thread's backtrace of the hung game of the slot's prefix, by winedbg, into FILE; with
# EXE given, each of the game's own frames followed by the function it lies in (the nearest
# symbol at or below its address: the release build has no line tables).
backtraces() {
  local id
  id=$(timeout 60 "$wine" winedbg --command "info process" </dev/null 2>/dev/null | tr -d '\r' |
       awk '$NF == "'"'rudevadud.exe'"'" { print $1; exit }')
  if [ -z "$id" ]; then
    echo "no Windows process of the game found" >"$1"
    return 0
  fi
  timeout 120 "$wine" winedbg --command "bt all" "0x$id" </dev/null 2>&1 | tr -d '\r' |
    awk '/^Backtracing for thread/ { keep = /rudevadud\.exe/ } keep' >"$1" || true
  [ -n "${EXE:-}" ] || return 0
  # Addresses as 16 hexadecimal digits, which compare as strings in address order.
  x86_64-w64-mingw32-nm -n "$EXE" | awk '$2 == "t" || $2 == "T" { print $1, $3 }' >"$1.symbols"
  awk -v symbols="$1.symbols" '
    BEGIN { while ((getline line < symbols) > 0) { n++; split(line, f, " "); at[n] = f[1]
                                                    name[n] = f[2] } }
    match($0, / 0x[0-9a-f]+ in rudevadud \(/) {
      address = substr($0, RSTART + 3, RLENGTH - 18)
      address = substr("0000000000000000" address, length(address) + 1)
      found = ""
      for (i = 1; i <= n && at[i] <= address; i++) found = name[i]
      print $0 " = " found
      next
    }
    { print }' "$1" >"$1.named"
  mv "$1.named" "$1"
  rm -f "$1.symbols"
}

# One slot of a kind: its own X server, prefix and sound server if asked; runs exits FIRST..RUNS
# by steps of JOBS, one line each.
run_slot() {
  local kind=$1 first=$2 slot=$root/slot-$2 display gpid pressed ended shown late i link
  display=$(cat "$slot/screen")
  rm -rf "$slot/prefix"
  cp -a "$root/prefix" "$slot/prefix"
  export WINEPREFIX=$slot/prefix WINEDEBUG=-all DISPLAY=$display
  unset XDG_RUNTIME_DIR DBUS_SESSION_BUS_ADDRESS
  if [ "$kind" = on ]; then
    start_sound "$slot"
    export PULSE_SERVER=unix:$slot/pulse/native
  else
    export PULSE_SERVER=unix:$slot/no-audio-server
  fi
  link="C:\\users\\$user\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Rudevadud.lnk"
  for ((i = first; i <= runs; i += jobs)); do
    timeout 120 "$wine" start "$link" >>"$slot/wine.log" 2>&1 || true
    gpid=""
    if wait_window_title "$display" 60 "$slot/shot.png"; then
      gpid=$(game_pid "$WINEPREFIX" || true)
    fi
    if [ -z "$gpid" ]; then
      echo "exit $i ($kind): NO TITLE within 60 s"
    else
      # shellcheck disable=SC2046 # the centre's two numbers
      timeout 10 xdotool mousemove $(cat "$slot/shot.png.center") || true
      sleep 0.2
      pressed=$(date +%s.%N)
      # Held down until the game ends, as the end-to-end rig quits it.
      timeout 10 xdotool keydown Escape || true
      [ -z "${AWAY:-}" ] || focus_away "$i" &
      if timeout "$bound" tail -s 0.05 --pid="$gpid" -f /dev/null; then
        timeout 10 xdotool keyup Escape || true
        ended=$(date +%s.%N)
        printf 'exit %d (%s): ended after %.2f s\n' "$i" "$kind" \
          "$(awk "BEGIN { print $ended - $pressed }")"
      else
        timeout 10 xdotool keyup Escape || true
        shown=$(window_shows_title "$display" "$slot/shot.png" && echo "the title still shown" ||
                echo "the title gone")
        [ -z "$traces" ] || backtraces "$traces/hang-$kind-$i.txt"
        # A minute in all tells an exit slowed by a busy machine from one that waits for ever.
        if timeout $((60 - bound)) tail -s 0.5 --pid="$gpid" -f /dev/null; then
          late=$(printf 'it ended %.0f s after it' \
                 "$(awk "BEGIN { print $(date +%s.%N) - $pressed }")")
        else
          late="still running 60 s after it"
        fi
        echo "exit $i ($kind): HUNG, still running $bound s after Escape, $shown, $late"
      fi
    fi
    timeout 30 "$server" -k 2>/dev/null || true
    if [ -n "$gpid" ]; then
      timeout 30 tail --pid="$gpid" -f /dev/null || true
    fi
  done
  stop_sound "$slot"
}

# The installed prefix, from which every slot copies its own.
timeout 700 tools/windows/new-wine-prefix.sh "$root/prefix"
WINEPREFIX=$root/prefix WINEDEBUG=-all env -u DISPLAY timeout 120 "$wine" "$installer" /S
WINEPREFIX=$root/prefix timeout 120 "$server" -w
user=$(find "$root/prefix/drive_c/users" -mindepth 1 -maxdepth 1 ! -name Public -printf '%f\n' |
       head -n 1)
if [ -n "${EXE:-}" ]; then
  cp "$EXE" "$root/prefix/drive_c/users/$user/AppData/Local/Programs/Rudevadud/rudevadud.exe"
fi

for ((s = 1; s <= jobs && s <= runs; s++)); do
  mkdir -p "$root/slot-$s"
  tools/rig.sh xvfb "$root/slot-$s" "$screen" >"$root/slot-$s/screen"
done
echo "$runs exits for each kind (${kinds[*]}) of $installer, $jobs at a time, bound $bound s," \
  "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for kind in "${kinds[@]}"; do
  start=$SECONDS
  slots=()
  for ((s = 1; s <= jobs && s <= runs; s++)); do
    run_slot "$kind" "$s" >"$root/slot-$s.$kind.log" 2>"$root/slot-$s.$kind.err" &
    slots+=($!)
  done
  for pid in "${slots[@]}"; do wait "$pid" || true; done
  slots=()
  sort -t' ' -k2n "$root"/slot-*."$kind".log
  hung=$(cat "$root"/slot-*."$kind".log | grep -c HUNG || true)
  untitled=$(cat "$root"/slot-*."$kind".log | grep -c 'NO TITLE' || true)
  ended=$(cat "$root"/slot-*."$kind".log | grep -c 'ended after' || true)
  sound=$([ "$kind" = on ] && echo "with a sound server" || echo "without a sound server")
  stuck=$(cat "$root"/slot-*."$kind".log | grep -c 'still running 60 s' || true)
  echo "$sound: $hung of $((hung + ended)) exits hung (over $bound s), $stuck of them still" \
    "running after 60 s; $untitled starts showed no title ($((SECONDS - start)) s)"
  cat "$root"/slot-*."$kind".log | sed -n 's/.*ended after \([0-9.]*\) s/\1/p' | sort -n |
    awk '{ t[NR] = $1 } END { if (NR) printf "  exits: %.2f to %.2f s, median %.2f s\n",
         t[1], t[NR], t[int((NR + 1) / 2)] }'
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
