#!/bin/sh
# The platform's switch from ZyrUi to the factory test program, as the PC run plays it
# (sim/run-with-sim.sh puts it into the root as platform-bin/switchKtestApp.sh): records its
# call like every platform stub, then ends the ZyrUi that run-with-sim.sh started, which then
# starts ZyrKTest on the same simulated board. Without such a ZyrUi it only records the call.
case $0 in */*) dir=${0%/*} ;; *) dir=. ;; esac
line=${0##*/}
for a in "$@"; do line="$line $a"; done
printf '%s\n' "$line" >> "$dir/calls.log"
pidfile=$dir/../tmp/ZyrUi.pid
[ -s "$pidfile" ] || exit 0
: > "$dir/../tmp/switch-to-ZyrKTest"
kill -TERM "$(cat "$pidfile")" 2>/dev/null
exit 0
