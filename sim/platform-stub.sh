#!/bin/sh
# A platform program on a PC: appends its name and arguments as one line to calls.log
# beside it and succeeds. One write a call, so calls of parallel stubs never interleave.
# As reboot it first starts a new boot of the PC root: the root's boot id changes, as the
# kernel's does at every boot, before the call is seen in calls.log.
case $0 in */*) dir=${0%/*} ;; *) dir=. ;; esac
if [ "${0##*/}" = reboot ]; then
  id=$dir/../proc/sys/kernel/random/boot_id
  boot=0
  [ -r "$id" ] && read -r boot < "$id"
  boot=${boot##*-}
  case $boot in '' | *[!0-9]*) boot=0 ;; esac
  mkdir -p "${id%/*}" && printf 'pc-boot-%s\n' $((boot + 1)) > "$id.new" && mv "$id.new" "$id"
fi
line=${0##*/}
for a in "$@"; do line="$line $a"; done
printf '%s\n' "$line" >> "$dir/calls.log"
exit 0
