#!/usr/bin/env bash
# Runs every benchmark built in <build>/bin (names ending in _bench).
set -euo pipefail
BUILD=${1:-build}
shopt -s nullglob
for b in "$BUILD"/bin/*_bench; do
  echo "== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true
done
