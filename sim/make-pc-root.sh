#!/usr/bin/env bash
# Lays out a PC root for the grinder programs as sim/pc-root.layout describes it (the tests
# lay out the same table in-process, see tests/support/TestRoot.h): the directories they
# expect, stubs for every platform program that append their call to
# platform-bin/calls.log and exit 0, links to harmless real tools and the image's defaults.
#
# With --full it also lays out the board the programs expect to run on: the device tree of
# a supported board variant, the version and firmware description files of an installed
# package with small firmware images, and the sysfs and device files. Files that exist are
# left alone, so a root used again keeps what was changed in it.
#
# A few processes in all, not one a file: starting one is the slow part on a busy machine.
# Usage: make-pc-root.sh [--full] <root>
set -euo pipefail
full=0
if [ "${1:-}" = "--full" ]; then
  full=1
  shift
fi
root=${1:?usage: make-pc-root.sh [--full] <root>}
mkdir -p "$root"
root=$(cd "$root" && pwd)
sim=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
layout=$sim/pc-root.layout

version=1.0.0
if [ -f "$sim/../CMakeLists.txt" ]; then
  while IFS= read -r line; do
    if [[ $line =~ ^project\([A-Za-z]*\ VERSION\ ([0-9.]+) ]]; then
      version=${BASH_REMATCH[1]}
      break
    fi
  done < "$sim/../CMakeLists.txt"
fi
IFS= read -r -d '' stub_text < "$sim/platform-stub.sh" || true

# Read the whole table first, so that one mkdir makes every folder.
entries=()
dirs=("$root/platform-bin")
section=base
while read -r kind path text; do
  case $kind in
    '' | '#'*) continue ;;
    '[base]' | '[board]') section=${kind//[][]/}; continue ;;
  esac
  if [ "$section" = board ] && [ "$full" = 0 ]; then
    continue
  fi
  case $kind in
    dir) dirs+=("$root$path") ;;
    stub | tool) ;;
    file | secret | image | espimage | sparse | fifo) dirs+=("$root${path%/*}") ;;
    *) echo "make-pc-root.sh: unknown entry '$kind' in $layout" >&2; exit 1 ;;
  esac
  entries+=("$kind" "$path" "${text//@VERSION@/$version}")
done < "$layout"
mkdir -p "${dirs[@]}"

mask=$(umask)
executables=()
tools=()
for ((i = 0; i < ${#entries[@]}; i += 3)); do
  kind=${entries[i]}
  path=${entries[i + 1]}
  text=${entries[i + 2]}
  case $kind in
    stub | tool) target=$root/platform-bin/$path ;;
    *) target=$root$path ;;
  esac
  case $kind in
    stub)
      if [ ! -e "$target" ]; then
        printf '%s' "$stub_text" > "$target"
        executables+=("$target")
      fi
      ;;
    tool)
      real=$(command -v "$path" || true)
      [ -z "$real" ] || tools+=("$real")
      ;;
    file) [ -e "$target" ] || printf '%b' "$text" > "$target" ;;
    secret)
      if [ ! -e "$target" ]; then
        umask 077
        printf '%b' "$text" > "$target"
        umask "$mask"
      fi
      ;;
    image) [ -e "$target" ] || head -c "$text" /dev/urandom > "$target" ;;
    espimage)
      if [ ! -e "$target" ]; then
        read -r fw_version fw_bytes <<< "$text"
        esp_body() { printf 'ZYRFWVER:%s\n' "$fw_version"; head -c "$fw_bytes" /dev/zero | tr '\0' 'E'; }
        digest=$(esp_body | sha256sum | cut -c1-64 | sed 's/../\\x&/g')
        { esp_body; printf "$digest"; } > "$target"
      fi
      ;;
    sparse) [ -e "$target" ] || truncate -s "$text" "$target" ;;
    fifo) [ -e "$target" ] || mkfifo "$target" ;;
  esac
done
[ ${#executables[@]} -eq 0 ] || chmod 755 "${executables[@]}"
[ ${#tools[@]} -eq 0 ] || ln -sf "${tools[@]}" "$root/platform-bin/"
: >> "$root/platform-bin/calls.log"
