#!/usr/bin/env bash
# The handwriting replay control offscreen: a 400-point signature of each pad family replayed
# in controls of 190x95, 400x200, 800x300 and 1920x480, each picture checked against the points
# and written to BUILD/demo/replay/replay-<w>x<h>-family<n>.png (1 pc, 2 android, 3 ios).
set -euo pipefail
BUILD=${1:-build}
out="$BUILD/demo/replay"
mkdir -p "$out"
QT_QPA_PLATFORM=offscreen VEMO_SCREENSHOT_DIR="$(cd "$out" && pwd)" \
  "$BUILD/bin/quillet_pixels_test" --gtest_brief=1 --gtest_filter='ReplayPicture.FillsTheControlAtEverySize' \
  >"$out/run.log" 2>&1 || { cat "$out/run.log"; exit 1; }
echo "demo: replay screenshots in $out/ ($(ls "$out"/*.png | wc -l) pictures)"
