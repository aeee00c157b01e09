#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent; run as root.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
packages=(
  build-essential cmake ninja-build pkg-config git
  qtbase5-dev qtbase5-dev-tools qtdeclarative5-dev qtdeclarative5-dev-tools
  qtquickcontrols2-5-dev libqt5serialport5-dev libqt5websockets5-dev libqt5sql5-sqlite
  qml-module-qtquick2 qml-module-qtquick-window2 qml-module-qtquick-layouts
  qml-module-qtquick-controls2 qml-module-qtquick-templates2 qml-module-qtqml-models2
  qml-module-qtgraphicaleffects qml-module-qttest qml-module-qt-labs-settings
  qt5-qmltooling-plugins
  libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev sqlite3 zlib1g-dev
  zip unzip curl xvfb xauth fonts-roboto-unhinted fonts-dejavu-core librsvg2-bin
  libgl1-mesa-dri procps clang-format
  python3-websockets chromium xdotool qtbase5-private-dev imagemagick stress-ng
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
