#!/usr/bin/env bash
# The certificate viewer on a handwriting seal made through the kernel: writes a screenshot of
# its dialog (offscreen), once the replay has drawn the whole signature, to
# BUILD/demo/certviewer/certviewer-dialog.png.
set -euo pipefail
BUILD=${1:-build}
out="$BUILD/demo/certviewer"
mkdir -p "$out"
QT_QPA_PLATFORM=offscreen VEMO_SCREENSHOT_DIR="$(cd "$out" && pwd)" \
  "$BUILD/bin/handwriting_seal_e2e_test" --gtest_brief=1 >"$out/run.log" 2>&1 ||
  { cat "$out/run.log"; exit 1; }
echo "demo: certificate viewer screenshot in $out/certviewer-dialog.png"
