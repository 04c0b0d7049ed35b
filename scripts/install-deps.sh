#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the outside checkers need, and
# the de_DE.UTF-8 locale (a comma-decimal locale the tests run number texts under).
# With --fuzz, also what `make fuzz` needs (clang and its sanitizer and libFuzzer runtimes).
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config make
  libmupdf-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev
  libharfbuzz-dev libfreetype-dev libjpeg-dev zlib1g-dev
  libssl-dev libjsoncpp-dev libcurl4-openssl-dev libgif-dev libpugixml-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qpdf poppler-utils mupdf-tools giflib-tools openssl python3 xxd libnss3-tools
  libp11-kit-dev softhsm2 opensc
  qt6-base-dev qt6-declarative-dev libx11-dev fonts-wqy-microhei locales
  qt6-translations-l10n adwaita-icon-theme hicolor-icon-theme
  libtasn1-doc  # its PDF manual: the many-page documents of bench/paired/rows_manypages.py
)
if [ "${1:-}" = "--fuzz" ]; then
  PACKAGES+=(clang-14 libclang-rt-14-dev)
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

make_locale() {
  if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
    echo "install-deps: generating the de_DE.UTF-8 locale"
    $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "install-deps: de_DE.UTF-8 could not be generated"
  fi
}

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  make_locale
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
make_locale
