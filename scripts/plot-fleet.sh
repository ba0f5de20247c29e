#!/usr/bin/env bash
# Draws the fleet benchmark's CSV (fleet_bench PCS --csv FILE) as one PNG: a panel per scenario
# with the calls per second of each kind over simulated hours, on a logarithmic scale so that
# the heartbeats (thousands) and the daily known-games refresh (tens) show on the same panel.
# Not part of the tests or CI; run by hand.
# Usage: scripts/plot-fleet.sh FLEET.csv OUT.png   (needs the Debian package gnuplot-nox)
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 FLEET.csv OUT.png   (needs the Debian package gnuplot-nox)" >&2
  exit 2
fi
csv=$1
png=$2
command -v gnuplot >/dev/null || { echo "gnuplot not found: apt-get install gnuplot-nox" >&2; exit 1; }

# Scenarios in the order the benchmark ran them, and the fleet size of the run.
mapfile -t scenarios < <(awk -F, 'NR > 1 && !seen[$1]++ { print $1 }' "$csv")
pcs=$(awk -F, 'NR == 2 { print $2 }' "$csv")
[ "${#scenarios[@]}" -gt 0 ] || { echo "no rows in $csv" >&2; exit 1; }
rows=$(( (${#scenarios[@]} + 1) / 2 ))

{
  echo "set terminal pngcairo size 1400,$((rows * 420)) font 'sans,10'"
  echo "set output '$png'"
  echo "set datafile separator ','"
  echo "set logscale y"
  echo "set yrange [0.1:*]"
  echo "set xlabel 'simulated hours'"
  echo "set ylabel 'calls per second'"
  echo "set key below horizontal"
  echo "set grid"
  echo "set multiplot layout $rows,2 title 'Service calls of a fleet of $pcs PCs, by kind'"
  for name in "${scenarios[@]}"; do
    hours=$(awk -F, -v s="$name" '$1 == s { last = $3 } END { print last / 3600 }' "$csv")
    echo "set title '$name'"
    echo "set xrange [0:$hours]"
    # Rows of other scenarios give no point; a scenario's rows are contiguous.
    pick="(strcol(1) eq '$name' ? column(COL) : NaN)"
    echo "plot '$csv' every ::1 using (\$3/3600):${pick//COL/4} with lines lw 1 title 'heartbeat', \
'' every ::1 using (\$3/3600):${pick//COL/5} with lines lw 1 title 'upload', \
'' every ::1 using (\$3/3600):${pick//COL/6} with lines lw 1 title 'known games'"
  done
  echo "unset multiplot"
} | gnuplot
