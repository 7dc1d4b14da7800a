#!/usr/bin/env bash
# Builds everything and runs the test suites: once optimised, once with ASan+UBSan over malloc, and (under CI, or
# with IQ_TSAN=1) the threads' tests under ThreadSanitizer. Ends with one line of phase times, so every change shows
# what it costs.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# Mesa's software rasteriser draws the OpenGL tests' frames. The tests already run side by side, so each program
# draws with one rasteriser thread beside its own (0 would draw on the calling thread): the default, a thread per
# core, spends a third more processor time on the same frames.
export LP_NUM_THREADS=${LP_NUM_THREADS:-1}
# Unity batches and line tables only. Under CI each test program is one ctest entry (a failing test still prints
# its own name); a developer's run keeps one ctest entry per test, so `ctest -R` picks tests by name.
ci=(-G Ninja -DIQ_UNITY_BUILD=ON -DIQ_MIN_DEBUG_INFO=ON)
# The test sources compile with clang where it is installed (scripts/packages.sh installs it): unoptimised, in about
# half of GCC's time, and so do the benchmarks where CI only compiles them. The engine and the tools stay with the
# default compiler.
if command -v clang++ >/dev/null; then
  ci+=(-DIQ_TEST_COMPILER=clang++)
fi
if [ -n "${CI:-}" ]; then
  # CI only compiles the benchmarks so they cannot rot: their own sources unoptimised.
  ci+=(-DIQ_CTEST_PER_PROGRAM=ON -DIQ_BENCH_CHECK_ONLY=ON)
else
  ci+=(-DIQ_CTEST_PER_PROGRAM=OFF)
fi

# Phases may run side by side (below): each appends its time to one file, in the order they end.
sync=$(mktemp -d)
trap 'rm -rf "$sync"' EXIT
phase() {
  local name=$1 start end status=0
  shift
  start=${EPOCHREALTIME/./}
  "$@" || status=$?
  end=${EPOCHREALTIME/./}
  printf '%s %ss, ' "$name" "$(((end - start + 500000) / 1000000))" >>"$sync/times"
  return $status
}

window_tests() {
  # The OpenGL device's windowed smoke test and the windowed quit need a display: give them a virtual one.
  # Then SIGTERM to the game in a window, in the level: the forced quit, the profile written, exit code 0. One
  # display serves both.
  if command -v xvfb-run >/dev/null; then
    xvfb-run -a --server-args='-screen 0 1280x1024x24 -noreset' bash -c \
      "build/tests/gfx_gl/iq_gfx_gl_tests --gtest_brief=1 --gtest_filter='GLWindowTest.*' &&
       build/tests/boot/iq_boot_tests --gtest_brief=1 --gtest_filter='Boot.WindowedRunInTheLevelEndsOnSigterm'"
  fi
}

total_start=${EPOCHREALTIME/./}
# The libraries point one way and every include follows their DEPS (docs/architecture.md): seconds, before the build.
phase "layers" python3 scripts/check_layers.py
# The code keeps .clang-format's layout (the layer check's fixtures are left as written).
check_format() {
  git ls-files '*.cpp' '*.h' | grep -v '^tests/layers/fixtures/' | xargs -P"$jobs" -n 50 clang-format --dry-run -Werror
}
phase "format" check_format
phase "configure" cmake -S . -B build "${ci[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo
phase "build" cmake --build build -j"$jobs"
sanitize=0
[ "${IQ_SKIP_SANITIZE:-0}" != 1 ] && sanitize=1
tsan=0
[ "${IQ_TSAN:-${CI:+1}}" = 1 ] && tsan=1
export IQ_JOBS=$jobs

# The later builds, one after the other, beside the test runs and at the lowest priority: the whole-game tests
# spend much of their time waiting on the game's clock, and the builds take what the tests leave of the cores. Each
# build says how it ended in a file of its own, which its test run waits for.
later_builds() {
  local status
  if [ "$sanitize" = 1 ]; then
    # The test sources compile alike in both builds (unoptimised, uninstrumented): this one links the first's
    # objects.
    status=0
    phase "asan configure" cmake -S . -B build-asan "${ci[@]}" -DCMAKE_BUILD_TYPE=Debug -DIQ_SANITIZE=ON \
      -DIQ_SYSTEM_MALLOC=ON -DIQ_BUILD_BENCH=OFF -DIQ_TEST_OBJECTS_FROM="$PWD/build" &&
      phase "asan build" nice -n 19 cmake --build build-asan -j"$jobs" || status=1
    echo "$status" >"$sync/asan"
  fi
  # ThreadSanitizer over the programs that start threads and a short game run (scripts/tsan.sh): always under CI,
  # elsewhere when asked (IQ_TSAN=1), as its build costs minutes.
  if [ "$tsan" = 1 ]; then
    status=0
    phase "tsan configure" bash scripts/tsan.sh configure &&
      phase "tsan build" nice -n 19 bash scripts/tsan.sh build || status=1
    echo "$status" >"$sync/tsan"
  fi
  # Under CI the benchmarks are left out of the first build (nothing runs them there) and built last, beside the
  # last test run.
  if [ -n "${CI:-}" ]; then
    phase "bench build" nice -n 19 cmake --build build -j"$jobs" --target iq_bench_check || return 1
  fi
}

# Whether a sanitizer build (asan, tsan) ended well, once it has ended. A builder that died before saying how its
# build ended fails it, rather than leaving the test runs waiting.
built() {
  while [ ! -s "$sync/$1" ]; do
    if ! kill -0 "$builder" 2>/dev/null; then
      [ -s "$sync/$1" ] && break
      echo "The $1 build ended without saying how it went" >&2
      return 1
    fi
    sleep 1
  done
  [ "$(cat "$sync/$1")" = 0 ]
}

# The test runs follow one another, so they never share the cores with each other more than one run does.
test_runs() {
  local status=0
  # Twice as many test programs as cores: the game's own runs wait for a display's refresh between frames.
  phase "tests" ctest --test-dir build --output-on-failure -j"$((jobs * 2))" || status=1
  phase "window tests" window_tests || status=1
  if [ "$sanitize" = 1 ]; then
    if built asan; then
      export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-gl.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
      # On few cores twice as many programs as cores here too (at most some 3 GB at once on 2); on more, one per
      # core, as each instrumented program holds far more memory.
      phase "asan tests" ctest --test-dir build-asan --output-on-failure -j"$((jobs < 4 ? jobs * 2 : jobs))" ||
        status=1
    else
      status=1
    fi
  fi
  if [ "$tsan" = 1 ]; then
    if built tsan; then
      phase "tsan tests" bash scripts/tsan.sh run || status=1
    else
      status=1
    fi
  fi
  return $status
}

later_builds &
builder=$!
status=0
test_runs || status=1
wait "$builder" || status=1
total_end=${EPOCHREALTIME/./}
echo "Phase times: $(cat "$sync/times")total $(((total_end - total_start + 500000) / 1000000))s"
exit $status
