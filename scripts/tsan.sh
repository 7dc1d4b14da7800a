#!/usr/bin/env bash
# The ThreadSanitizer run: builds the test programs whose code starts threads, and the game, with
# -DIQ_SANITIZE=thread in build-tsan/, then runs their threaded tests (among them the whole headless game played
# through the menus into the demo level, a save, back to the menu and the save's load, and the start-up with its
# video on the OpenGL device) and a headless run of the game executable into the demo level (both halls) with a
# save, for a fixed number of frames. Any report fails the run, except those scripts/tsan.supp lists (reports
# wholly inside system libraries).
#   bash scripts/tsan.sh [configure|build|run]   (no argument: all three; IQ_JOBS sets the build's job count)
# IQ_TSAN_FULL=1 builds and runs every test program whole, the OpenGL and whole-process ones too (IQ_REQUIRE_GL=1
# makes a missing EGL device a failure there); it takes the better part of an hour.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${IQ_JOBS:-$(nproc)}
dir=${IQ_TSAN_BUILD_DIR:-build-tsan}
programs=(boot boot_gl render resources sound platform_audio saves menus)
# The game's own run: the level is entered after about 250 to 350 frames under the sanitizer (its waits are timed,
# so a slower machine needs fewer, but the loading thread shares the cores with the other runs), then the rest of the
# frames pass in the second hall. Twice what it needs, so a busy machine still gets there.
korvane_frames=1000
# The tests of each program that start threads (the render, I/O, loading, saving, sound and video threads): under
# the sanitizer the rest only cost time. A program's THREAD_SOURCES (tests/<name>/CMakeLists.txt) name the files
# that hold them; a program without runs every test.
declare -A filters=(
  # The play-through covers the start-up and front end, the loading thread into the level, the saving thread
  # with the renderer's thumbnail capture, back to the main menu, the save's load and the quit; the OpenGL one is
  # IQ_TSAN_FULL's.
  [boot]='Boot.DemoPlayedThroughWithASaveAndItsLoad'
  # The game's start-up on the OpenGL device (Mesa's EGL): the logo video behind the loading menu, read by its
  # "Video IO" thread, while the init thread starts the game; then the game itself with its render thread, from
  # the logo video through both halls to its quit, where the video's shader is given back under the last frames.
  # Without a device they skip, unless IQ_REQUIRE_GL=1.
  [boot_gl]='GLBoot.AnEarlyFrameShowsTheLoadingMenu:GLBoot.DemoLevelFromTheConsoleDrawsTheRoom'
  # The decoder's tests run its "Video IO" thread.
  [render]='GeometryBuffersTest.*:RenderCommandsTest.*:RendererCoreTest.*:VideoFileReaderTest.*:VideoPlayer*:VideoDecoderTest.*'
  [resources]='AsyncIOThreadTest.*:ResourceManagerTest.*:DestroyAllResourceManagersTest.*'
  [sound]='*'
  # The OpenAL output's "Sound Stream" thread.
  [platform_audio]='OpenALOutputTest.*'
  [saves]='SaveJob.*:SaveSystemObject.*:SaveTest.*:SaveProfile.*:SaveScreenshot.*'
  [menus]='GameMenuLoadingTest.*:DemoFrontEndTest.*'
)
if [ "${IQ_TSAN_FULL:-0}" = 1 ]; then
  # Every test program: each tests/<name>/ holds iq_<name>_tests.
  programs=()
  for p in tests/*/CMakeLists.txt; do
    p=${p#tests/}
    p=${p%/CMakeLists.txt}
    grep -q "iq_add_test_suite(iq_${p}_tests" "tests/$p/CMakeLists.txt" && programs+=("$p")
  done
fi

configure() {
  local ci=(-G Ninja -DIQ_UNITY_BUILD=ON -DIQ_MIN_DEBUG_INFO=ON -DIQ_CTEST_PER_PROGRAM=ON)
  # The test programs compile only the sources of the tests the filters below pick (each program's THREAD_SOURCES),
  # unless every test runs.
  local threaded_only=ON
  [ "${IQ_TSAN_FULL:-0}" = 1 ] && threaded_only=OFF
  cmake -S . -B "$dir" "${ci[@]}" -DCMAKE_BUILD_TYPE=Debug -DIQ_SANITIZE=thread -DIQ_SYSTEM_MALLOC=ON \
    -DIQ_BUILD_BENCH=OFF -DIQ_TSAN_THREADED_ONLY=$threaded_only >/dev/null
}

build() {
  local targets=(korvane)
  for p in "${programs[@]}"; do
    targets+=("iq_${p}_tests")
  done
  cmake --build "$dir" -j"$jobs" --target "${targets[@]}"
}

# One program's threaded tests, or (korvane) the game's own run; its exit status says whether it ran clean.
run_one() {
  local p=$1
  if [ "$p" = korvane ]; then
    # A home and runtime folder of its own: no single-instance lock, profile or settings shared with the user. Its
    # profile folder is there already, so no name is asked for; autoexec.cfg starts the level once the main menu is
    # up, and IQ_AFTER_LOADING goes on from the loading screen without a key, then puts the player in the gate to
    # the second hall and saves there. The frames cover the start-up, the loading and a few seconds in the hall.
    local home status=0
    home=$(mktemp -d)
    mkdir -m 700 "$home/run"
    mkdir -p "$home/Documents/Korvane Redline/profiles/tsan"
    printf 'g_autopause_enabled 0\nstart_level 1\n' >"$dir/bin/autoexec.cfg"
    (cd "$dir/bin" && env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_RUNTIME_DIR="$home/run" TMPDIR="$home" \
      IQ_PLATFORM=headless IQ_MAX_FRAMES=$korvane_frames IQ_AFTER_LOADING='scrun demo_gate; +move_forward; save' \
      ./korvane >"$home/out.txt" 2>"$home/err.txt") || status=1
    rm -f "$dir/bin/autoexec.cfg"
    grep -q "IQ_MAX_FRAMES: $korvane_frames frames reached" "$home/err.txt" || status=1
    # The level was entered (the line ran), the player was there to be moved, the gate took it to the second hall
    # (the level says so when the player first comes in), and the save was written.
    grep -q '^> scrun demo_gate' "$home/out.txt" || { echo "korvane: the demo level was not entered"; status=1; }
    grep -q '^demo_gate:' "$home/out.txt" && { echo "korvane: no player to take to the hall"; status=1; }
    grep -q '^The player came into the second hall' "$home/out.txt" ||
      { echo "korvane: the player did not reach the second hall"; status=1; }
    compgen -G "$home/Documents/Korvane Redline/profiles/tsan/save_*.bin" >/dev/null ||
      { echo "korvane: no save written"; status=1; }
    cat "$home/err.txt"
    rm -rf "$home"
    return $status
  fi
  local filter=${filters[$p]:-*}
  [ "${IQ_TSAN_FULL:-0}" = 1 ] && filter='*'
  # A filter that matches nothing passes having run nothing: each of its patterns must pick a test of the program
  # as this build compiled it (its THREAD_SOURCES), so a test moved or renamed out of the run fails it.
  local pattern picked patterns
  IFS=: read -ra patterns <<<"$filter"
  for pattern in "${patterns[@]}"; do
    picked=$(cd "$dir/tests/$p" && "./iq_${p}_tests" --gtest_list_tests --gtest_filter="$pattern" | grep -c '^  ') || true
    if [ "$picked" = 0 ]; then
      echo "iq_${p}_tests: the filter's pattern '$pattern' picks no test of this build"
      return 1
    fi
  done
  (cd "$dir/tests/$p" && "./iq_${p}_tests" --gtest_brief=1 --gtest_filter="$filter")
}

run() {
  # exitcode: a report fails the program even when its tests pass; the suppressions name the system libraries.
  export TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp exitcode=66 second_deadlock_stack=1${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
  # As many runs side by side as the build has jobs, the longest first (the play-through, then the game's own
  # run); each one's output is printed whole once all are done.
  local logs failed=() running=0 p
  logs=$(mktemp -d)
  local runs=(korvane "${programs[@]}")
  [ "${programs[0]}" = boot ] && runs=(boot korvane "${programs[@]:1}")
  for p in "${runs[@]}"; do
    if [ "$running" -ge "$jobs" ]; then
      wait -n || true
      running=$((running - 1))
    fi
    (
      status=0
      run_one "$p" >"$logs/$p.log" 2>&1 || status=$?
      echo "$status" >"$logs/$p.rc"
    ) &
    running=$((running + 1))
  done
  wait
  local name
  for p in "${runs[@]}"; do
    name=iq_${p}_tests
    [ "$p" = korvane ] && name=korvane
    echo "tsan: $name"
    cat "$logs/$p.log"
    [ "$(cat "$logs/$p.rc" 2>/dev/null)" = 0 ] || failed+=("$name")
  done
  rm -rf "$logs"
  if [ ${#failed[@]} -gt 0 ]; then
    echo "tsan: reports or failures in: ${failed[*]}" >&2
    return 1
  fi
}

case "${1:-all}" in
  configure) configure ;;
  build) build ;;
  run) run ;;
  all) configure && build && run ;;
  *) echo "usage: $0 [configure|build|run]" >&2; exit 2 ;;
esac
