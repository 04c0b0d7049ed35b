#!/bin/sh
# Thread checks of the COM layer and the replay control: a separate build of only the targets
# needed, run under ThreadSanitizer (start/stop/destroy loops included).
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build build-tsan -j4 --target quillet_internal_test com_dispatch_test vemo_comtest
export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/replay/tsan.supp"
build-tsan/bin/quillet_internal_test
build-tsan/bin/com_dispatch_test
