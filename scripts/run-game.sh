#!/usr/bin/env bash
# Sets up and builds the game: installs the missing packages, then builds every library, tool and test program
# into build/. There is no program entry yet, so nothing is started.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/packages.sh
# Under sudo the build still runs as the user who asked, so build/ stays theirs.
as_user=()
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "${SUDO_USER}" != root ]; then
  as_user=(sudo -u "$SUDO_USER" --)
fi
if [ -e build ] && ! "${as_user[@]}" test -w build; then
  echo "run-game.sh: build/ is not writable (left by an earlier run as root?); remove it: sudo rm -rf build" >&2
  exit 1
fi
"${as_user[@]}" cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
"${as_user[@]}" cmake --build build -j"$(nproc)"
