#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; installs only what is missing.
set -euo pipefail

PACKAGES=(
  cmake
  g++
  make
  pkg-config
  libgtest-dev
  libbenchmark-dev
  nlohmann-json3-dev
  libhdf5-dev
  hdf5-tools
  libtiff-dev
  liblapacke-dev
  libopenblas-dev
  libopenblas0-serial
  petsc-dev
  zlib1g-dev
  libcurl4-openssl-dev
  libcrypto++-dev
  python3-aiohttp
  python3-cryptography
  libyaml-cpp-dev
  libxlsxwriter-dev
  libminizip-dev
  python3-openpyxl
  libsecret-1-dev
  gnome-keyring
  dbus-daemon
  dbus-bin
  libpolyclipping-dev
  libboost-dev
  libssl-dev
  libwxgtk3.2-dev
  xvfb
  xauth
  x11-utils
  libvtk9-dev
  fonts-dejavu-core
  python3-h5py
  python3-matplotlib
  locales
)

missing=()
for package in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$package")
done
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The tests read numbers under a comma-decimal locale too; it is generated once.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "generating the locale de_DE.UTF-8"
  if [ -f /etc/locale.gen ] && grep -q '^# *de_DE.UTF-8 UTF-8' /etc/locale.gen; then
    $SUDO sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  elif ! grep -qs '^de_DE.UTF-8 UTF-8' /etc/locale.gen; then
    echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen
fi
