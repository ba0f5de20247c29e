#!/usr/bin/env bash
# Runs each libFuzzer target of the fuzz preset for SECONDS (default 60) from an empty corpus.
# Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shopt -s nullglob
targets=("$top"/build/fuzz/core/fuzz/*_fuzz "$top"/build/fuzz/desktop/fuzz/*_fuzz)
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets built (cmake --preset fuzz && cmake --build --preset fuzz)"; exit 1; }
for target in "${targets[@]}"; do
  corpus=$(mktemp -d)
  echo "fuzzing $(basename "$target") for ${seconds}s"
  "$target" -max_total_time="$seconds" -print_final_stats=0 "$corpus" 2>&1 | tail -n 2
  status=${PIPESTATUS[0]}
  rm -rf "$corpus"
  [ "$status" -eq 0 ] || exit "$status"
done
