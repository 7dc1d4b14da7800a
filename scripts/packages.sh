#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those missing: directly as root, through sudo otherwise.
set -euo pipefail
packages=(cmake g++ ninja-build mold pkg-config zlib1g-dev libminizip-dev libgtest-dev libgmock-dev libbenchmark-dev
          libsdl2-dev libepoxy-dev libegl-dev libegl-mesa0 libgl1-mesa-dri libpng-dev libjpeg62-turbo-dev libsndfile1-dev xvfb xauth)
# The layer check (scripts/check_layers.py) and the layout check (clang-format over the sources).
packages+=(python3 clang-format)
# The test command compiles the test sources with clang (scripts/test.sh).
packages+=(clang)
# Shader compilation.
packages+=(libshaderc-dev)
# Video decoding.
packages+=(libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev)
# Physics.
packages+=(libbullet-dev)
# Source lines of crash reports (the executable's line tables).
packages+=(libdw-dev)
# Sound output.
packages+=(libopenal-dev)
# The font generator (tools/fontgen) and the font it renders the default font from.
packages+=(libfreetype-dev fonts-dejavu-core)
# Lua 5.4: the reference interpreter that bench/script/run-twins.sh times the script VM against.
packages+=(lua5.4)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "packages.sh: all ${#packages[@]} packages are installed, nothing is missing"
  exit 0
fi
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "packages.sh: missing ${missing[*]}; run this script as root once (there is no sudo)" >&2
    exit 1
  fi
  as_root=(sudo)
fi
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
