#!/usr/bin/env bash
# Sets up the machine, builds everything, lays out a PC root and runs the grinder's HMI
# against the simulated board: in a window where a display exists, otherwise offscreen.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
bash tools/setup.sh
build=${ZYR_BUILD_DIR:-build}
root=${ZYR_ROOT:-$here/pcroot}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel "$(nproc)"
bash sim/make-pc-root.sh --full "$root"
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
