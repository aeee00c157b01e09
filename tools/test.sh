#!/usr/bin/env bash
# Sets up the machine, checks the format, builds everything and runs every test; compiles
# the grinder's own configuration (-DZYR_TARGET=ON: ZyrUi, ZyrKTest, ZyrWsServer) so that it
# never rots; then builds the libraries and ZyrUi with AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer and runs their C++ tests again (ZYR_SANITIZER_RUN=0 skips that).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
bash tools/setup.sh
# First: a file out of format fails in seconds, not after the build.
bash tools/format.sh --check
jobs=$(nproc)
# Most tests spend their time waiting on timers and peers: twice as many tests as cores keep
# the cores busy, a load every test passes under (tools/stress-test.sh loads more).
test_jobs=$(( 2 * jobs ))
build=${ZYR_BUILD_DIR:-build}
# Line tables only (-g1): a failure or a sanitizer report still names file and line, and
# the compiles and links take a quarter less than with full debug information.
ci_flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
cmake -S . -B "$build" -G Ninja "${ci_flags[@]}"
# The same stamp as tools/run-pc.sh's: the packages are set up, a PC run after this skips them.
: >"$build/.setup-stamp"
cmake --build "$build" --parallel "$jobs"
# The screenshots go on one contact sheet (build/contact-sheet.png) whether or not a test failed.
status=0
ctest --test-dir "$build" --output-on-failure --parallel "$test_jobs" --timeout 300 || status=$?
bash tools/contact-sheet.sh "$build" || true
[ "$status" = 0 ] || exit "$status"

# Compile only, without optimisation or debug information: it checks the code, fast.
cmake -S . -B "$build-target" -G Ninja -DZYR_TARGET=ON -DZYR_BUILD_TESTS=OFF -DZYR_BUILD_BENCHMARKS=OFF \
      -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0
cmake --build "$build-target" --parallel "$jobs" --target zyr_programs

if [ "${ZYR_SANITIZER_RUN:-1}" != 0 ]; then
  # -O1, as the sanitizers advise: their reports stay as exact, and the instrumented compiles
  # take half the time they take at -O2.
  cmake -S . -B "$build-sanitize" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" -DZYR_SANITIZE=ON -DZYR_SANITIZER_SUBSET=ON
  cmake --build "$build-sanitize" --parallel "$jobs"
  ctest --test-dir "$build-sanitize" --output-on-failure --parallel "$test_jobs" --timeout 300
fi
