#!/usr/bin/env bash
# Formats every tracked C++ source with the tree's .clang-format (Debian's clang-format).
#   tools/format.sh           rewrite the files in place
#   tools/format.sh --check   change nothing; name each file that is not formatted and
#                             exit 1 if there is one
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=${CLANG_FORMAT:-clang-format}
check=false
case "${1:-}" in
  --check) check=true ;;
  "") ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
if ! $check; then
  "$clang_format" -i --style=file -- "${files[@]}"
  exit 0
fi
# One run over all files; clang-format names each file and line it would change.
if ! out=$("$clang_format" --style=file --dry-run -Werror -- "${files[@]}" 2>&1); then
  printf '%s\n' "$out" | grep -oE '^[^:]+\.(cpp|h):' | sort -u | tr -d ':'
  exit 1
fi
