#!/usr/bin/env bash
# Puts every screenshot of the tests on one page for a person to look at: the pictures of
# <build>/qml-screenshots and <build>/e2e-screenshots at half size, each labelled with its
# file, into <build>/contact-sheet.png (ImageMagick's montage, from tools/setup.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${ZYR_BUILD_DIR:-$here/build}}
out="$build/contact-sheet.png"
mapfile -t pictures < <(find "$build/qml-screenshots" "$build/e2e-screenshots" -name '*.png' 2>/dev/null | sort)
if [ ${#pictures[@]} -eq 0 ]; then
  echo "contact-sheet: no screenshots under $build" >&2
  exit 1
fi
labels=()
for p in "${pictures[@]}"; do
  labels+=(-label "${p#"$build"/}" "$p")
done
# A font by name: without one, montage looks for Helvetica, which Debian does not have.
montage "${labels[@]}" -font DejaVu-Sans -tile 6x -geometry 240x180+6+6 -pointsize 11 -background '#303030' -fill white "$out"
echo "contact-sheet: ${#pictures[@]} screenshots in $out"
