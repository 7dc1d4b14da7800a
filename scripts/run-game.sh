#!/usr/bin/env bash
# Sets up, builds and runs the game on the demo data: installs the missing packages, builds into build/, then
# runs build/bin/korvane headless for 300 frames (IQ_PLATFORM=sdl asks for a window, IQ_MAX_FRAMES=N another
# frame cap).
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
# The same build settings as the test command, so the two share build/.
"${as_user[@]}" cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIQ_UNITY_BUILD=ON -DIQ_MIN_DEBUG_INFO=ON
"${as_user[@]}" cmake --build build -j"$(nproc)"
cd build/bin
"${as_user[@]}" env IQ_PLATFORM="${IQ_PLATFORM:-headless}" IQ_MAX_FRAMES="${IQ_MAX_FRAMES:-300}" ./korvane
