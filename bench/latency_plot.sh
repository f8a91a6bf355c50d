#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Draws what bench/latency.sh measured, one row of two plots for each screen: the key-to-screen
# latencies of two builds (share of presses in each 1 ms bin) and the intervals between screen
# updates with a key held (share of updates in each 0.5 ms bin, on a log scale), as a PNG
# (gnuplot).
# Each row is "TITLE|LABEL=FOLDER,FOLDER...|LABEL=FOLDER,..." (the folders of one label are
# pooled: two runs).
# Usage: bench/latency_plot.sh OUTPUT.png ROW...
set -euo pipefail
command -v gnuplot >/dev/null || { echo "latency_plot.sh: gnuplot is missing (tools/setup.sh test)"; exit 1; }
png=${1:?usage: latency_plot.sh OUTPUT.png ROW...}
shift
[ $# -gt 0 ] || { echo "usage: latency_plot.sh OUTPUT.png ROW..."; exit 2; }
work=$(mktemp -d /tmp/rudevadud-plot-XXXXXX)
trap 'rm -rf "$work"' EXIT

colours=("#c0392b" "#2471a3" "#1e8449" "#7d3c98")
script="set terminal pngcairo size 1200,$((380 * $#)) font 'DejaVu Sans,10'
set output '$png'
set multiplot layout $#,2
set style fill transparent solid 0.35 border
set grid ytics
"
row=0
for panel in "$@"; do
  IFS='|' read -r -a parts <<<"$panel"
  title=${parts[0]}
  lat_plots=()
  int_plots=()
  for i in $(seq 1 $((${#parts[@]} - 1))); do
    label=${parts[$i]%%=*}
    IFS=',' read -r -a folders <<<"${parts[$i]#*=}"
    for kind in latency intervals; do
      for folder in "${folders[@]}"; do cat "$folder/$kind.txt"; done >"$work/$row-$i-$kind.txt"
    done
    n=$(wc -l <"$work/$row-$i-latency.txt")
    m=$(wc -l <"$work/$row-$i-intervals.txt")
    median=$(sort -g "$work/$row-$i-latency.txt" | awk -v n="$n" 'NR == int((n + 1) / 2) {printf "%.1f", $1}')
    colour=${colours[$(((i - 1) % ${#colours[@]}))]}
    lat_plots+=("'$work/$row-$i-latency.txt' using (floor(\$1)+0.5):(100.0/$n) smooth frequency with boxes lc rgb '$colour' title '$label (median $median ms, $n presses)'")
    int_plots+=("'$work/$row-$i-intervals.txt' using (floor(\$1*2)/2+0.25):(100.0/$m) smooth frequency with boxes lc rgb '$colour' title '$label ($m updates)'")
  done
  script+="
set title '$title: from the key press to the paddle moving on the screen'
set xlabel 'latency (ms)'
set ylabel 'presses (%)'
unset logscale y
set xrange [0:40]
set yrange [0:*]
set boxwidth 1
plot $(IFS=,; echo "${lat_plots[*]}")
set title '$title: intervals between screen updates, a key held'
set xlabel 'interval (ms)'
set ylabel 'updates (%)'
set logscale y
set xrange [0:30]
set yrange [0.01:100]
set boxwidth 0.5
plot $(IFS=,; echo "${int_plots[*]}")
"
  row=$((row + 1))
done
script+="unset multiplot
"
printf '%s' "$script" | timeout 60 gnuplot
echo "drawn: $png"
