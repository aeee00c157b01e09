#!/usr/bin/env bash
# Lays out a PC root for the grinder programs: the directories they expect and stubs for
# every platform program. Stubs append their argument list to platform-bin/calls.log and
# exit 0; harmless real tools are links to the host's.
#
# With --full it also lays out the board the programs expect to run on: the device tree of
# a supported board variant, the version and firmware description files of an installed
# package with small firmware images, and the sysfs and device files. Files that exist are
# left alone, so a root used again keeps what was changed in it.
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

mkdir -p "$root"/{config,log,storage,db_storage,tmp,etc,dev,proc,sys,usr/local/bin,usr/local/img,usr/local/etc,platform-bin}
# The AGSA long-duration test logs and archives, as the image has them.
mkdir -p "$root"/log/DorvaQoSivraAgsaLdtLogs "$root"/storage/DorvaQoSivraAgsaLdtLogs

stubs=(reboot date hwclock sync rm swupdate rollback fw_setenv rdev start_update.sh S01splashscreen switchKtestApp.sh)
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

[ "$full" = 1 ] || exit 0

# ---- The board -------------------------------------------------------------------------

# Writes a file only when it does not exist yet.
put() {
  local path=$root$1
  [ -e "$path" ] && return 0
  mkdir -p "$(dirname "$path")"
  printf '%b' "$2" > "$path"
}

# Device tree of the HMI board: the PWM variant of the disc-distance sensors. Strings end
# in NUL as the kernel gives them.
put /proc/device-tree/bxq/bname 'P01Q\0'
put /proc/device-tree/bxq/brev '2\0'
put /proc/device-tree/bxq/sernr '00:80:E1:42:17:05\0'

# Versions of the installed software: the HMI program, the package, the root file system.
version=1.0.0
here=$(cd "$(dirname "$0")/.." && pwd)
if [ -f "$here/CMakeLists.txt" ]; then
  v=$(sed -n 's/^project([A-Za-z]* VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt" | head -n1)
  [ -n "$v" ] && version=$v
fi
put /usr/local/bin/ZyrUIVersion.json "{\n    \"BUILD_NO\": \"0\",\n    \"VERSION_NO\": \"$version\"\n}\n"
put /usr/local/bin/QAL-ZYR-S01-Version.json \
  "{\n    \"BUILD_NO\": \"0\",\n    \"VERSION_DATE\": \"01.01.2026\",\n    \"VERSION_NO\": \"$version\"\n}\n"
put /etc/issue 'Welcome to QAL_ZYR.1-pc-sim \\n \\l\n'

# Firmware the package carries for the driver board and for each MCU board type. The
# simulated board reports these versions (the PC run tells it the ESP32 one).
image() {
  local path=$root/usr/local/img/$1
  [ -e "$path" ] && return 0
  head -c "$2" /dev/urandom > "$path"
}
put /usr/local/img/EspFirmwareConfig.json \
  '{\n    "BUILD_NO": "1",\n    "FILE": "EspFirmware.bin",\n    "VERSION_NO": "1.0.0"\n}\n'
# The driver board checks the image's trailing SHA-256 and runs the version its first line names.
esp_image=$root/usr/local/img/EspFirmware.bin
esp_body() { printf 'ZYRFWVER:1.0.0-1\n'; head -c 16384 /dev/zero | tr '\0' 'E'; }
if [ ! -e "$esp_image" ]; then
  digest=$(esp_body | sha256sum | cut -c1-64 | sed 's/../\\x&/g')
  { esp_body; printf "$digest"; } > "$esp_image"
fi
for type in 1 2 3; do
  put "/usr/local/img/McuFirmwareConfig$type.json" \
    "{\n    \"FirmwareFile\": \"McuFirmware$type.bin\",\n    \"SwVersion\": \"1.0.0\"\n}\n"
  image "McuFirmware$type.bin" 8192
done

# Device files: the watchdog as a plain file; physical memory as a sparse file that
# reaches past the last register page read at start-up (OTP controller, 0x5C005000).
put /dev/watchdog ''
if [ ! -e "$root/dev/mem" ]; then
  truncate -s $((0x5C006000)) "$root/dev/mem"
fi
# The ADC's buffered samples: a FIFO that a simulator can feed in whole scans.
[ -e "$root/dev/iio:device3" ] || mkfifo "$root/dev/iio:device3"

# Sysfs: backlight, the ADC's voltage inputs, the PWM capture of both sensors, the HMI
# board's temperature sensor.
put /sys/class/backlight/backlight/brightness '255\n'
put /sys/class/backlight/backlight/max_brightness '255\n'
adc=/sys/bus/platform/devices/48003000.adc:adc@100/iio:device3
put "$adc/in_voltage_scale" '0.805664062\n'
put "$adc/in_voltage_offset" '0\n'
put "$adc/in_voltage11_raw" '2048\n'
put "$adc/in_voltage19_raw" '2048\n'
pwm=/sys/devices/platform/soc/44000000.timer/44000000.timer:pwm/pwm/pwmchip4
put "$pwm/export" ''
put "$pwm/pwm0/capture" '1000000 500000\n'
put "$pwm/pwm3/capture" '1000000 500000\n'
put /sys/devices/platform/soc/40012000.i2c/i2c-0/0-0040/iio:device0/in_temp_raw '25818\n'
exit 0
