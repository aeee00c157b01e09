#!/usr/bin/env bash
# Lays out a PC root for the grinder programs: the directories they expect and stubs for
# every platform program. Stubs append their argument list to platform-bin/calls.log and
# exit 0; harmless real tools are links to the host's.
# Usage: make-pc-root.sh <root>
set -euo pipefail
root=${1:?usage: make-pc-root.sh <root>}
mkdir -p "$root"
root=$(cd "$root" && pwd)

mkdir -p "$root"/{config,log,storage,db_storage,tmp,etc,dev,proc,sys,usr/local/bin,usr/local/img,usr/local/etc,platform-bin}

stubs=(reboot date hwclock sync rm swupdate rollback fw_setenv start_update.sh S01splashscreen switchKtestApp.sh)
for name in "${stubs[@]}"; do
  stub="$root/platform-bin/$name"
  [ -e "$stub" ] && continue
  cat > "$stub" <<STUB
#!/bin/sh
printf '%s' "$name" >> "$root/platform-bin/calls.log"
for a in "\$@"; do printf ' %s' "\$a" >> "$root/platform-bin/calls.log"; done
printf '\n' >> "$root/platform-bin/calls.log"
exit 0
STUB
  chmod +x "$stub"
done

# Built-in product secrets of the image, read by the settings store.
if [ ! -e "$root/usr/local/etc/ZyrDefaults.json" ]; then
  cat > "$root/usr/local/etc/ZyrDefaults.json" <<'JSON'
{
    "userPinForOwner": "5830",
    "userPinForTechnician": "6472",
    "wifiApPasswordWord": "brew"
}
JSON
  chmod 600 "$root/usr/local/etc/ZyrDefaults.json"
fi

# Real tools that only read or write what they are given.
for name in zip unzip sqlite3 df; do
  real=$(command -v "$name" || true)
  [ -n "$real" ] && ln -sf "$real" "$root/platform-bin/$name"
done
touch "$root/platform-bin/calls.log"
