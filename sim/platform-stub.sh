#!/bin/sh
# A platform program on a PC: appends its name and arguments as one line to calls.log
# beside it and succeeds. One write a call, so calls of parallel stubs never interleave.
case $0 in */*) dir=${0%/*} ;; *) dir=. ;; esac
line=${0##*/}
for a in "$@"; do line="$line $a"; done
printf '%s\n' "$line" >> "$dir/calls.log"
exit 0
