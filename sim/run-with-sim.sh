#!/usr/bin/env bash
# Runs ZyrUi against the simulated board: starts ZyrBoardSim on a pseudo-terminal in the
# given PC root, runs <build>/app/ZyrUi -p <root>/dev/ttySTM2 with the remaining arguments
# and stops the simulator when ZyrUi ends. <root>/dev/ttySTM2 is the board's link to its
# pty: it leads nowhere once the board has ended, so a ZyrUi that looks for its board
# again never reaches another program's pseudo-terminal that got the same number.
# With --ktest it runs the factory test program <build>/ktest/ZyrKTest -p <link> instead,
# whose test client the simulated MCU then plays.
# This run plays the platform's switch to the test program: test step 1 makes ZyrUi start
# platform-bin/switchKtestApp.sh (here sim/switch-ktest-app.sh), which ends ZyrUi, and
# ZyrKTest -p <link> takes its place on the same board. While it runs, the board takes commands through a FIFO, e.g.
#   echo press > <root>/tmp/ZyrBoardSim.ctl      (also: release, click, pongs off, state, help)
# Its log and the replies go to <root>/tmp/ZyrBoardSim.log. A root laid out with
# make-pc-root.sh --full makes the board report the ESP32 firmware that the root's package
# describes, read as ZyrUi reads it. With ZYR_SIM_HTTP_PORT set, the board also serves the web tunnel over HTTP on
# 127.0.0.1 at that port (see the README for curl). A signal to this script ends ZyrUi and
# the simulator.
# Usage: run-with-sim.sh <build> <root> [--ktest] [program args]
set -euo pipefail
usage="usage: run-with-sim.sh <build> <root> [--ktest] [program args]"
build=${1:?$usage}
root=${2:?$usage}
shift 2
program=ZyrUi
if [ "${1:-}" = --ktest ]; then
  program=ZyrKTest
  shift
fi
# Each started process costs a busy machine about a tenth of a second: built-ins where they do.
case ${BASH_SOURCE[0]} in */*) here=${BASH_SOURCE[0]%/*} ;; *) here=. ;; esac
here=$(cd "$here" && pwd)
build=$(cd "$build" && pwd)
[ -d "$root/tmp" ] || mkdir -p "$root/tmp"
root=$(cd "$root" && pwd)
# Everything runs on the root given: a ZYR_ROOT of another root would send the programs'
# files there while the board is here.
if [ -n "${ZYR_ROOT:-}" ] && [ "$(cd "$ZYR_ROOT" 2>/dev/null && pwd -P)" != "$(cd "$root" && pwd -P)" ]; then
  echo "run-with-sim.sh: ZYR_ROOT=$ZYR_ROOT is not the root given ($root): unset it or give that root" >&2
  exit 2
fi

sim="$build/sim/ZyrBoardSim"
ui="$build/app/ZyrUi"
ktest="$build/ktest/ZyrKTest"
ptyfile="$root/tmp/ZyrBoardSim.pty"
link="$root/dev/ttySTM2"
control="$root/tmp/ZyrBoardSim.ctl"
log="$root/tmp/ZyrBoardSim.log"
[ -x "$sim" ] || { echo "no simulator at $sim" >&2; exit 1; }
if [ "$program" = ZyrUi ]; then
  [ -x "$ui" ] || { echo "no ZyrUi at $ui" >&2; exit 1; }
else
  [ -x "$ktest" ] || { echo "no ZyrKTest at $ktest" >&2; exit 1; }
fi

[ ! -e "$ptyfile" ] || rm -f "$ptyfile"
[ ! -L "$link" ] || rm -f "$link"
# A plain file in place of the FIFO (an echo after the last run ended) would block it.
if [ -e "$control" ] && [ ! -p "$control" ]; then rm -f "$control"; fi
http=()
[ -n "${ZYR_SIM_HTTP_PORT:-}" ] && http=(--http-port "$ZYR_SIM_HTTP_PORT")
# The board runs the firmware the installed package carries, so the start-up check finds
# nothing to update.
"$sim" --root "$root" --link "$link" --pty-file "$ptyfile" --control "$control" --no-stdin --package-firmware \
  "${http[@]}" >"$log" 2>&1 &
simpid=$!
uipid=
stop_sim() {
  if [ -n "$uipid" ] && kill -0 "$uipid" 2>/dev/null; then
    kill -TERM "$uipid" 2>/dev/null || true
    wait "$uipid" 2>/dev/null || true
  fi
  if kill -0 "$simpid" 2>/dev/null; then
    kill -TERM "$simpid" 2>/dev/null || true
    wait "$simpid" 2>/dev/null || true
  fi
}
trap stop_sim EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

for ((i = 0; i < 200; i++)); do
  [ -s "$ptyfile" ] && break
  if ! kill -0 "$simpid" 2>/dev/null; then
    echo "ZyrBoardSim ended at start:" >&2
    cat "$log" >&2
    exit 1
  fi
  sleep 0.05
done
[ -s "$ptyfile" ] || { echo "ZyrBoardSim gave no pseudo-terminal" >&2; exit 1; }
read -r pty <"$ptyfile"
echo "Simulated board on $pty, reached through $link; commands: echo help > $control (replies in $log)"

export ZYR_ROOT=$root
# Lock files of the root's programs meet in the root's own temporary directory.
export TMPDIR=$root/tmp
# Offscreen there is no OpenGL: Qt Quick draws with its software renderer.
if [ "${QT_QPA_PLATFORM:-}" = offscreen ] && [ -z "${QT_QUICK_BACKEND:-}" ]; then
  export QT_QUICK_BACKEND=software
fi
# Qt wants a private runtime directory.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR=$root/tmp/xdg-runtime
  if [ ! -d "$XDG_RUNTIME_DIR" ]; then
    mkdir -p "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
  fi
fi

# In the background, so that a signal to this script is handled at once: the program gets
# SIGTERM, ends cleanly, and the simulator follows.
run_program() {
  if [ "$program" = ZyrUi ]; then
    # The pid is in its file before ZyrUi runs: the switch may be the first thing it does.
    (echo "$BASHPID" > "$uipidfile"; exec "$@") &
  else
    "$@" &
  fi
  uipid=$!
  set +e
  wait "$uipid"
  rc=$?
  set -e
  uipid=
  rm -f "$uipidfile"
}

uipidfile=$root/tmp/ZyrUi.pid
switched=$root/tmp/switch-to-ZyrKTest
for stale in "$uipidfile" "$switched"; do
  [ ! -e "$stale" ] || rm -f "$stale"
done
# The root's layout puts a recording stub there; the runner's own script replaces it once.
switcher=$root/platform-bin/switchKtestApp.sh
wanted= installed=
IFS= read -r -d '' wanted <"$here/switch-ktest-app.sh" || true
[ ! -f "$switcher" ] || IFS= read -r -d '' installed <"$switcher" || true
if [ "$wanted" != "$installed" ] || [ ! -x "$switcher" ]; then
  mkdir -p "$root/platform-bin"
  cp "$here/switch-ktest-app.sh" "$switcher"
  chmod 755 "$switcher"
fi

if [ "$program" = ZyrUi ]; then
  run_program "$ui" -p "$link" "$@"
  [ -e "$switched" ] || exit "$rc"
  rm -f "$switched"
  [ -x "$ktest" ] || { echo "no ZyrKTest at $ktest" >&2; exit 1; }
  # The platform starts the test program with its own command line; the logging options,
  # which both programs share, stay.
  logging=()
  while [ $# -gt 0 ]; do
    case $1 in
      -D | --debuglevel)
        logging+=("$1" "${2:-}")
        shift $(($# > 1 ? 2 : 1))
        continue
        ;;
      -t | --timestamps | -z | --no-color | --debuglevel=*) logging+=("$1") ;;
    esac
    shift
  done
  echo "ZyrUi ended for the factory test: ZyrKTest on $link"
  program=ZyrKTest
  set -- "${logging[@]}"
fi
run_program "$ktest" -p "$link" "$@"
exit "$rc"
