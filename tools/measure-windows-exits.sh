#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Counts the exits of the installed Windows game under Wine that hang: the installer run silently
# into a fresh prefix, then RUNS starts from its Start menu entry (as a player's click starts it:
# Wine's start with the shortcut, which does not wait), each to the title, Escape pressed with
# the pointer over the game, and the game's process given BOUND seconds to end. JOBS slots at a
# time, each on an X server, Wine prefix (a copy of the installed one) and, when asked for, a
# PulseAudio null sink of its own. A measurement, not a test: one line per exit, a summary last.
# Usage: tools/measure-windows-exits.sh [RUNS] [INSTALLER]   (RUNS for each kind, default 300;
#        INSTALLER default: a new tools/build-windows.sh run's)
#        environment: JOBS (default 6), BOUND (default 10 s), SOUND (off, on or both, the
#        default: the kinds measured), EXE (an executable put in place of the installed one,
#        such as the unstripped build-windows/game/rudevadud.exe, for names in backtraces),
#        TRACES (a folder: every thread's backtrace of each hung exit, by winedbg, is kept there)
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
    [[ $(tr '\0' ' ' <"$proc/cmdline" 2>/dev/null) == *'\rudevadud.exe'* ]] || continue
    if tr '\0' '\n' <"$proc/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$1"; then
      echo "${proc#/proc/}"
      return 0
    fi
  done
  return 1
}

# Every thread's backtrace of the hung game of the slot's prefix, by winedbg, into FILE.
backtraces() {
  local id
  id=$(timeout 60 "$wine" tasklist 2>/dev/null | tr -d '\r' |
       awk 'tolower($1) == "rudevadud.exe" { print $2; exit }')
  if [ -z "$id" ]; then
    echo "no Windows process of the game found" >"$1"
    return 0
  fi
  timeout 120 "$wine" winedbg --command "bt all" "$id" >"$1" 2>&1 || true
}

# One slot of a kind: its own X server, prefix and sound server if asked; runs exits FIRST..RUNS
# by steps of JOBS, one line each.
run_slot() {
  local kind=$1 first=$2 slot=$root/slot-$2 display gpid pressed ended shown i link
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
    if "$project/tools/rig.sh" title "$display" 60; then
      gpid=$(game_pid "$WINEPREFIX" || true)
    fi
    if [ -z "$gpid" ]; then
      echo "exit $i ($kind): NO TITLE within 60 s"
    else
      timeout 10 xdotool mousemove 320 240 || true
      sleep 0.2
      pressed=$(date +%s.%N)
      # Held down until the game ends, as the end-to-end rig quits it.
      timeout 10 xdotool keydown Escape || true
      if timeout "$bound" tail -s 0.05 --pid="$gpid" -f /dev/null; then
        timeout 10 xdotool keyup Escape || true
        ended=$(date +%s.%N)
        printf 'exit %d (%s): ended after %.2f s\n' "$i" "$kind" \
          "$(awk "BEGIN { print $ended - $pressed }")"
      else
        timeout 10 xdotool keyup Escape || true
        shown=$("$project/tools/rig.sh" title "$display" 0 && echo "the title still shown" ||
                echo "the title gone")
        echo "exit $i ($kind): HUNG, still running $bound s after Escape, $shown"
        [ -z "$traces" ] || backtraces "$traces/hang-$kind-$i.txt"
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
  tools/rig.sh xvfb "$root/slot-$s" >"$root/slot-$s/screen"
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
  echo "$sound: $hung of $((hung + ended)) exits hung (over $bound s), $untitled starts" \
    "showed no title ($((SECONDS - start)) s)"
  cat "$root"/slot-*."$kind".log | sed -n 's/.*ended after \([0-9.]*\) s/\1/p' | sort -n |
    awk '{ t[NR] = $1 } END { if (NR) printf "  exits: %.2f to %.2f s, median %.2f s\n",
         t[1], t[NR], t[int((NR + 1) / 2)] }'
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
