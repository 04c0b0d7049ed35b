#!/usr/bin/env bash
# The system's main job, end to end, on this machine.
set -euo pipefail
BUILD=${1:-build}
echo "demo: the build is in $BUILD/bin."
bash "$(dirname "$0")/demo-view.sh" "$BUILD"
bash "$(dirname "$0")/demo-seal.sh" "$BUILD"
bash "$(dirname "$0")/demo-replay.sh" "$BUILD"
bash "$(dirname "$0")/demo-certviewer.sh" "$BUILD"
bash "$(dirname "$0")/demo-client.sh" "$BUILD"
