#!/bin/sh
# Stand-in for the installation script an update package carries: "-p <package>".
# It writes the installation states through the writer named in $SWUPDATE_WRITER, leaves
# the nominal root file system version behind and asks for the reboot. A package whose
# name contains "corrupt" fails its evaluation.
# A real step takes long enough for the HMI to read each state. With $STEP_TAKEN set, a
# state stays until a line of that file names it as taken, so a stalled HMI misses none;
# without it a pause stands for the step's work.
# With $HAND_OVER set the script hands the rest of the installation to a program of its own
# in a session of its own after its first state, and ends: that program writes its pid into
# $HAND_OVER and waits for the file $HAND_OVER.go before each of its states.
set -e
[ "$1" = "-p" ] && [ -n "$2" ] || exit 64
package=$2
state="$ZYR_ROOT/storage/SoftwareUpdateState.json"
step() {
  if [ -n "${HANDED_OVER:-}" ]; then
    until [ -e "$HAND_OVER.go" ]; do
      [ -d "$(dirname "$HAND_OVER")" ] || exit 0
      sleep 0.05
    done
  fi
  "$SWUPDATE_WRITER" "$state" Update "$1"
  if [ -n "${STEP_TAKEN:-}" ]; then
    # Gone with the test's root: a failed test leaves no script waiting.
    until grep -qx "$1" "$STEP_TAKEN" 2>/dev/null; do
      [ -d "$(dirname "$STEP_TAKEN")" ] || exit 0
      sleep 0.05
    done
  else
    sleep 0.3
  fi
}
if [ -n "${HANDED_OVER:-}" ]; then
  echo $$ > "$HAND_OVER.new" && mv "$HAND_OVER.new" "$HAND_OVER"
else
  step EVALUATE_PACKAGE
  case "$package" in
    *corrupt*) "$SWUPDATE_WRITER" "$state" Update PACKAGE_FAILED; exit 1 ;;
  esac
  if [ -n "${HAND_OVER:-}" ]; then
    HANDED_OVER=1 setsid sh "$0" "$@" > /dev/null 2>&1 < /dev/null &
    exit 0
  fi
fi
step UNPACK_ROOTFS
printf 'Welcome to QAL_ZYR.%s \\n \\l\n' "$ROOTFS_VERSION" > "$ZYR_ROOT/storage/rootfs_version"
step UNPACK_APPLICATION
"$SWUPDATE_WRITER" "$state" Update REBOOT
