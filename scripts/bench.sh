#!/usr/bin/env bash
# Runs every benchmark built in <build>/bin (names ending in _bench). Each runs with TMPDIR
# set to one private folder under the caller's TMPDIR (or /tmp), removed at the end, so no
# benchmark leaves folders behind.
set -euo pipefail
BUILD=${1:-build}
shopt -s nullglob
root=$(mktemp -d "${TMPDIR:-/tmp}/vemo-bench.XXXXXX")
trap 'rm -rf "$root"' EXIT
for b in "$BUILD"/bin/*_bench; do
  echo "== $(basename "$b")"
  TMPDIR="$root" "$b" --benchmark_counters_tabular=true
done
