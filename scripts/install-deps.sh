#!/usr/bin/env bash
# Installs the build and test dependencies on Debian 12; installs only what is missing.
set -euo pipefail

packages=(build-essential cmake ninja-build ccache pkg-config qt6-base-dev
  qt6-webengine-dev qt6-webchannel-dev qt6-declarative-dev qcoro-qt6-dev nlohmann-json3-dev libsimdjson-dev libsodium-dev
  libcpp-httplib-dev libpcre2-dev libmozjs-102-dev libgtest-dev libgmock-dev libbenchmark-dev fonts-noto-cjk xvfb xauth imagemagick python3
  desktop-file-utils systemd
  libxlsxwriter-dev libsqlite3-dev libminizip-dev
  parallel)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -y
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
