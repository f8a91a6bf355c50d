#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Counts the starts of the Windows game under Wine that never show the title: N starts, JOBS at a
# time (default 8), each on an X server and in a Wine prefix of its own slot, each given LIMIT
# seconds (default 30) to show the very title picture of tests/data/title.png, then ended with its
# Wine session. A measurement, not a test: it prints one line per start and a summary last.
# Usage: tools/windows/start-count.sh N [ZIP]   (default ZIP: a new tools/build-windows.sh run's)
#        environment: JOBS, LIMIT
set -euo pipefail
cd "$(dirname "$0")/../.."
project=$PWD
count=${1:?usage: start-count.sh N [ZIP]}
if [ -z "${2:-}" ]; then
  tools/build-windows.sh build-windows >/dev/null
fi
zip=${2:-$(sed -n 's/^zip=//p' build-windows/manifest)}
jobs=${JOBS:-8}
limit=${LIMIT:-30}
tools/setup.sh wine >/dev/null
for tool in Xvfb xwd convert compare; do
  command -v "$tool" >/dev/null ||
    { echo "start-count.sh: $tool is missing; tools/setup.sh test installs it" >&2; exit 1; }
done
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
server=$(command -v wineserver || echo /usr/lib/wine/wineserver)

root=$(mktemp -d /tmp/rudevadud-starts-XXXXXX)
# Ends every slot's X server and Wine session, then removes the folder.
finish() {
  for slot in "$root"/slot-*; do
    if [ -d "$slot/prefix" ]; then
      WINEPREFIX=$slot/prefix timeout 30 "$server" -k 2>/dev/null || true
    fi
    tools/rig.sh stop "$slot"
  done
  rm -rf "$root"
}
trap finish EXIT
unzip -q -d "$root" "$zip"
game=$(dirname "$(find "$root" -maxdepth 2 -name rudevadud.exe | head -n 1)")
timeout 700 tools/windows/new-wine-prefix.sh "$root/prefix"

# One slot: its own X server and a copy of the prefix; starts the game START..N by steps of JOBS.
run_slot() {
  local slot=$root/slot-$1 display pid started shown i
  mkdir -p "$slot"
  cp -a "$root/prefix" "$slot/prefix"
  display=$(cat "$slot/screen")
  export WINEPREFIX=$slot/prefix WINEDEBUG=-all DISPLAY=$display
  for ((i = $1; i <= count; i += jobs)); do
    started=$(date +%s.%N)
    shown=""
    (cd "$game" && exec timeout $((limit + 60)) "$wine" rudevadud.exe >/dev/null 2>&1) &
    pid=$!
    if "$project/tools/rig.sh" title "$display" "$limit" "$pid"; then
      shown=$(date +%s.%N)
    fi
    timeout 30 "$server" -k 2>/dev/null || true
    timeout 60 tail --pid="$pid" -f /dev/null || kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    if [ -n "$shown" ]; then
      printf 'start %d: title after %.1f s\n' "$i" "$(awk "BEGIN { print $shown - $started }")"
    else
      printf 'start %d: HUNG, no title within %d s\n' "$i" "$limit"
    fi
  done
}

for ((s = 1; s <= jobs && s <= count; s++)); do
  mkdir -p "$root/slot-$s"
  tools/rig.sh xvfb "$root/slot-$s" >"$root/slot-$s/screen"
done
echo "$count starts of $zip, $jobs at a time, load before: $(cut -d' ' -f1-3 /proc/loadavg)"
slots=()
for ((s = 1; s <= jobs && s <= count; s++)); do
  run_slot "$s" >"$root/slot-$s.log" 2>"$root/slot-$s.err" &
  slots+=($!)
done
for pid in "${slots[@]}"; do wait "$pid"; done
sort -t' ' -k2n "$root"/slot-*.log
hung=$(cat "$root"/slot-*.log | grep -c HUNG || true)
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$hung of $count starts never showed the title within $limit s"
