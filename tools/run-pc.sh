#!/usr/bin/env bash
# Sets up the machine, builds the programs, lays out a PC root and runs the grinder's HMI
# against the simulated board: in a window where a display exists, otherwise offscreen.
set -euo pipefail
# Started processes cost most of a run with nothing changed on a busy machine: the steps
# below use shell built-ins where they can.
case $0 in */*) cd "${0%/*}/.." ;; *) cd .. ;; esac
here=$PWD
build=${ZYR_BUILD_DIR:-build}
root=${ZYR_ROOT:-$here/pcroot}
# A run with nothing changed starts at once: the package check runs again only when
# setup.sh changed, and the configure step only for a new build tree (ninja re-runs cmake
# by itself when a CMakeLists.txt changed). A stamp newer than its inputs stands for
# "done"; comparing times needs no process, and on a busy machine each process costs.
newer_than() {
  local stamp=$1 input
  shift
  [ -f "$stamp" ] || return 1
  for input in "$@"; do [ "$stamp" -nt "$input" ] || return 1; done
}
if ! newer_than "$build/.setup-stamp" tools/setup.sh; then
  bash tools/setup.sh
fi
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
: >"$build/.setup-stamp"
# Only the programs the README starts (the HMI, the board, the factory test, the upload
# server); tools/test.sh builds the rest. The tree is a ninja one
# (configured above), so ninja is asked directly, without cmake's wrapper around it.
ninja -C "$build" ZyrUi ZyrBoardSim ZyrKTest ZyrWsServer
# The root is laid out again only when its layout changed; delete it for a first start.
if ! newer_than "$root/.layout-stamp" sim/pc-root.layout sim/make-pc-root.sh sim/platform-stub.sh CMakeLists.txt; then
  bash sim/make-pc-root.sh --full "$root"
  : >"$root/.layout-stamp"
fi
export ZYR_ROOT=$root
export TMPDIR=$root/tmp
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
  export QT_QUICK_BACKEND=software
fi
if [ -x "$build/sim/ZyrBoardSim" ] && [ -x "$build/app/ZyrUi" ]; then
  exec bash sim/run-with-sim.sh "$build" "$root" "$@"
fi
echo "ZyrUi is not built yet; the tests show what exists: bash tools/test.sh"
