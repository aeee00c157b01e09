#!/bin/sh
# Draws the two QR codes of the screens (qrencode, Debian package qrencode): 29 modules plus
# a quiet zone of 2, 4 px each, so 132 px square. Run once; the drawings are committed.
# The addresses are product configuration: change them here and in the screens together.
set -e
icons="$(dirname "$0")/../Icons"
draw() {
    qrencode -t SVG --svg-path -v 3 -m 2 -s 4 -l M -o - "$2" |
        sed -e '/^<svg/s/width="[^"]*" height="[^"]*"/width="132" height="132" shape-rendering="crispEdges"/' \
            -e '/^<!--/d' > "$icons/$1"
}
draw QrCode-Service-132px.svg "https://www.dorvaline.example/service"
draw QrCode-VideoChannel-132px.svg "https://www.dorvaline.example/videos"
