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
# A label wider than its picture runs into the next one and, centred, loses its start: the
# folder goes on a line of its own, and a name longer than a line breaks at its last dash or
# underscore that still fits.
line=36
label_of() {
  local relative=${1#"$build"/} rest lines="" cut head
  rest=${relative##*/}
  rest=${rest%.png}
  while [ ${#rest} -gt $line ]; do
    cut=${rest:0:$line}
    head=${cut%[-_]*}
    if [ -n "$head" ] && [ "$head" != "$cut" ]; then
      cut=${rest:0:$((${#head} + 1))}
    fi
    lines+="$cut\n"
    rest=${rest:${#cut}}
  done
  printf '%s\\n%s%s' "${relative%/*}" "$lines" "$rest"
}
labels=()
for p in "${pictures[@]}"; do
  labels+=(-label "$(label_of "$p")" "$p")
done
# A font by name: without one, montage looks for Helvetica, which Debian does not have.
montage "${labels[@]}" -font DejaVu-Sans-Condensed -tile 6x -geometry 240x180+8+6 -pointsize 11 \
  -background '#303030' -fill white "$out"
echo "contact-sheet: ${#pictures[@]} screenshots in $out"
