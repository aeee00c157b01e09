#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test; then builds the libraries and
# ZyrUi with AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer and runs their
# C++ tests again (ZYR_SANITIZER_RUN=0 skips that second run).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
bash tools/setup.sh
jobs=$(nproc)
build=${ZYR_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel "$jobs"
ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 300

if [ "${ZYR_SANITIZER_RUN:-1}" != 0 ]; then
  cmake -S . -B "$build-sanitize" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DZYR_SANITIZE=ON -DZYR_SANITIZER_SUBSET=ON
  cmake --build "$build-sanitize" --parallel "$jobs"
  ctest --test-dir "$build-sanitize" --output-on-failure --parallel "$jobs" --timeout 300
fi
