#!/usr/bin/env bash
# Builds everything and runs the test suites: once normally, once with ASan+UBSan over malloc.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
# The OpenGL device's windowed smoke test needs a display: give it a virtual one.
if command -v xvfb-run >/dev/null; then
  xvfb-run -a build/tests/gfx_gl/iq_gfx_gl_tests --gtest_filter='GLWindowTest.*'
fi
if [ "${IQ_SKIP_SANITIZE:-0}" != 1 ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DIQ_SANITIZE=ON -DIQ_SYSTEM_MALLOC=ON -DIQ_BUILD_BENCH=OFF
  cmake --build build-asan -j"$jobs"
  LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-gl.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}" \
    ctest --test-dir build-asan --output-on-failure -j"$jobs"
fi
