#!/usr/bin/env bash
# The system's main job, end to end, on this machine.
set -euo pipefail
BUILD=${1:-build}
echo "demo: the build is in $BUILD/bin."
echo "demo: once the kernel stands, this opens a sample PDF, seals it with an RSA and an SM2"
echo "      certificate from a demo device and verifies both seals."

# The kernel opens a sample PDF and writes its first page as the viewer shows it.
DEMO="$BUILD/demo"
mkdir -p "$DEMO"
"$BUILD/bin/make_fixtures" "$DEMO/documents"
"$BUILD/bin/render_page" "$DEMO/documents/rotations.pdf" "$DEMO/page1.png" 1 96
echo "demo: first page of $DEMO/documents/rotations.pdf written to $DEMO/page1.png"
