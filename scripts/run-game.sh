#!/usr/bin/env bash
# Sets up and builds the game. The program entry does not exist yet: this builds every library and tool.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/packages.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
