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
  python3-h5py
  python3-matplotlib
)

missing=()
for package in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
