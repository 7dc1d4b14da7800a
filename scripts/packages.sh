#!/usr/bin/env bash
# Installs the Debian packages the build needs (only those missing). Run as root.
set -euo pipefail
packages=(cmake g++ ninja-build mold pkg-config zlib1g-dev libminizip-dev libgtest-dev libgmock-dev libbenchmark-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
