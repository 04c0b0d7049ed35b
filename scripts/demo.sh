#!/usr/bin/env bash
# The system's main job, end to end, on this machine.
set -euo pipefail
BUILD=${1:-build}
echo "demo: the build is in $BUILD/bin."
echo "demo: once the kernel stands, this opens a sample PDF, seals it with an RSA and an SM2"
echo "      certificate from a demo device and verifies both seals."
bash "$(dirname "$0")/demo-view.sh" "$BUILD"
