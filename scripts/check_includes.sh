#!/usr/bin/env bash
# Compiles every .cpp and .h under src/ on its own with -fsyntax-only, in parallel, and names each file that fails
# (a unity batch hides a missing include). Usage: bash scripts/check_includes.sh [PATH ...]; the compile flags come
# from build-includes/compile_commands.json, configured here (no build is needed). IQ_JOBS sets the parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."
# Configured again when any CMakeLists.txt or cmake/ file changed since (a new library folder needs its commands).
if [ ! -f build-includes/compile_commands.json ] ||
  [ -n "$(find CMakeLists.txt cmake src -name CMakeLists.txt -newer build-includes/compile_commands.json -o \
    -path 'cmake/*' -newer build-includes/compile_commands.json | head -n 1)" ]; then
  cmake -S . -B build-includes -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIQ_BUILD_BENCH=OFF >/dev/null
fi
exec python3 scripts/check_includes.py build-includes "$@"
