#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Quick when everything is present: apt-get update runs only when something is missing.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang clang-format lld libclang-rt-14-dev libfuzzer-14-dev
  # core libraries
  libsecp256k1-dev libssl-dev libsodium-dev zlib1g-dev libpugixml-dev nlohmann-json3-dev
  # Qt and friends
  qt6-base-dev qt6-base-dev-tools qt6-httpserver-dev qt6-websockets-dev qt6-svg-dev
  qcoro-qt6-dev qtkeychain-qt6-dev libsecret-1-0 libgl-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libxml2-utils libxml2-dev libsqlite3-dev libisal-dev
  # real services for tests: Secret Service, D-Bus, X server for screenshots
  gnome-keyring dbus dbus-x11 xvfb xauth fonts-dejavu-core
  # packaging
  dpkg-dev file desktop-file-utils openssl
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
