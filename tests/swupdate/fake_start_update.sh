#!/bin/sh
# Stand-in for the installation script an update package carries: "-p <package>".
# It writes the installation states through the writer named in $SWUPDATE_WRITER, leaves
# the nominal root file system version behind and asks for the reboot. A package whose
# name contains "corrupt" fails its evaluation.
set -e
[ "$1" = "-p" ] && [ -n "$2" ] || exit 64
package=$2
state="$ZYR_ROOT/storage/SoftwareUpdateState.json"
"$SWUPDATE_WRITER" "$state" Update EVALUATE_PACKAGE
case "$package" in
  *corrupt*) "$SWUPDATE_WRITER" "$state" Update PACKAGE_FAILED; exit 1 ;;
esac
sleep 0.3
"$SWUPDATE_WRITER" "$state" Update UNPACK_ROOTFS
printf 'Welcome to QAL_ZYR.%s \\n \\l\n' "$ROOTFS_VERSION" > "$ZYR_ROOT/storage/rootfs_version"
sleep 0.3
"$SWUPDATE_WRITER" "$state" Update UNPACK_APPLICATION
sleep 0.3
"$SWUPDATE_WRITER" "$state" Update REBOOT
