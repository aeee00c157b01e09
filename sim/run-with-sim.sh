#!/usr/bin/env bash
# Runs ZyrUi against the simulated board: starts ZyrBoardSim on a pseudo-terminal in the
# given PC root, runs <build>/app/ZyrUi -p <pty> with the remaining arguments and stops the
# simulator when ZyrUi ends. While it runs, the board takes commands through a FIFO, e.g.
#   echo press > <root>/tmp/ZyrBoardSim.ctl      (also: release, click, pongs off, state, help)
# Its log and the replies go to <root>/tmp/ZyrBoardSim.log.
# Usage: run-with-sim.sh <build> <root> [ZyrUi args]
set -euo pipefail
usage="usage: run-with-sim.sh <build> <root> [ZyrUi args]"
build=${1:?$usage}
root=${2:?$usage}
shift 2
build=$(cd "$build" && pwd)
mkdir -p "$root/tmp"
root=$(cd "$root" && pwd)

sim="$build/sim/ZyrBoardSim"
ui="$build/app/ZyrUi"
ptyfile="$root/tmp/ZyrBoardSim.pty"
control="$root/tmp/ZyrBoardSim.ctl"
log="$root/tmp/ZyrBoardSim.log"
[ -x "$sim" ] || { echo "no simulator at $sim" >&2; exit 1; }
[ -x "$ui" ] || { echo "no ZyrUi at $ui" >&2; exit 1; }

rm -f "$ptyfile"
"$sim" --root "$root" --pty-file "$ptyfile" --control "$control" --no-stdin >"$log" 2>&1 &
simpid=$!
stop_sim() {
  if kill -0 "$simpid" 2>/dev/null; then
    kill -TERM "$simpid" 2>/dev/null || true
    wait "$simpid" 2>/dev/null || true
  fi
}
trap stop_sim EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

for _ in $(seq 1 100); do
  [ -s "$ptyfile" ] && break
  if ! kill -0 "$simpid" 2>/dev/null; then
    echo "ZyrBoardSim ended at start:" >&2
    cat "$log" >&2
    exit 1
  fi
  sleep 0.1
done
[ -s "$ptyfile" ] || { echo "ZyrBoardSim gave no pseudo-terminal" >&2; exit 1; }
pty=$(cat "$ptyfile")
echo "Simulated board on $pty; commands: echo help > $control (replies in $log)"

export ZYR_ROOT=${ZYR_ROOT:-$root}
set +e
"$ui" -p "$pty" "$@"
rc=$?
set -e
exit "$rc"
