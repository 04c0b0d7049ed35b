#!/usr/bin/env bash
# The kernel opens a sample PDF (made by the project's document maker) through its exports
# and writes the first page, as the viewer shows it, as a PNG file.
set -euo pipefail
BUILD=${1:-build}
BUILD=$(cd "$BUILD" && pwd)
OUT=$BUILD/demo/view
mkdir -p "$OUT"
# The kernel's log and user folders stay under $OUT.
export HOME=$OUT/home XDG_RUNTIME_DIR=$OUT/run XDG_CONFIG_HOME=$OUT/config XDG_DATA_HOME=$OUT/data
export VEMO_REGISTRY=$OUT/registry
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
"$BUILD/bin/make_fixtures" "$OUT/documents"
"$BUILD/bin/render_page" "$OUT/documents/rotations.pdf" "$OUT/page1.png" 1 96
echo "demo: the kernel drew page 1 of $OUT/documents/rotations.pdf into $OUT/page1.png"
