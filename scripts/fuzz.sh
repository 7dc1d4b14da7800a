#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang into build-fuzz/ and runs each for a while, pinned to the cores
# given, then prints per target its executions per second, coverage, corpus size and findings.
#
#   scripts/fuzz.sh [-t SECONDS] [-c CORES] [-j JOBS] [--no-build] [TARGET...]
#     -t SECONDS  how long each target runs (default 60)
#     -c CORES    the cores to run on, as taskset takes them ("0", "2,3", "0-3"; default all); one target runs on
#                 each core at a time
#     -j JOBS     build jobs (default 3)
#     --no-build  run what build-fuzz/ holds
#     TARGET...   the targets to run (default every fuzz/*.cpp)
#
# Each target grows its own corpus in build-fuzz/corpus/<target>/, starting from fuzz/corpus/<target>/ and
# fuzz/regressions/<target>/ (read, never written). Findings (crash-, leak-, oom-, timeout- files) go to
# build-fuzz/findings/<target>/ and the run's log to build-fuzz/logs/<target>.log. A finding is a fault: fix it
# and keep its input in fuzz/regressions/<target>/, where the normal build's tests replay it.
# The exit status is 1 when any target had a finding or did not run.
set -u

root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build-fuzz"
seconds=60
cores=""
jobs=3
build=1
targets=()

while [ $# -gt 0 ]; do
  case "$1" in
    -t) seconds="$2"; shift 2 ;;
    -c) cores="$2"; shift 2 ;;
    -j) jobs="$2"; shift 2 ;;
    --no-build) build=0; shift ;;
    -h|--help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done

if [ ${#targets[@]} -eq 0 ]; then
  for source in "$root"/fuzz/*.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi

# "0,2-3" -> 0 2 3; empty means every core this process may use.
expand_cores() {
  local list="$1" part
  if [ -z "$list" ]; then
    list="$(taskset -pc $$ | sed 's/.*: //')"
  fi
  for part in ${list//,/ }; do
    if [[ "$part" == *-* ]]; then
      seq "${part%-*}" "${part#*-}"
    else
      echo "$part"
    fi
  done
}
mapfile -t core_list < <(expand_cores "$cores")
if [ ${#core_list[@]} -eq 0 ]; then
  echo "fuzz.sh: no cores in \"$cores\"" >&2
  exit 2
fi

if [ "$build" = 1 ]; then
  if [ ! -f "$out/CMakeCache.txt" ]; then
    launcher=()
    if command -v ccache > /dev/null; then
      launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    fi
    mkdir -p "$out"
    # The tagged allocator goes to malloc, so AddressSanitizer sees every block on its own.
    CC=clang CXX=clang++ cmake -S "$root" -B "$out" -G Ninja -DIQ_FUZZ=ON -DIQ_BUILD_TESTS=OFF -DIQ_BUILD_BENCH=OFF \
      -DIQ_SYSTEM_MALLOC=ON -DIQ_UNITY_BUILD=ON -DIQ_MIN_DEBUG_INFO=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      "${launcher[@]}" > "$out/configure.log" 2>&1 || { cat "$out/configure.log" >&2; exit 1; }
  fi
  cmake --build "$out" -j "$jobs" --target "${targets[@]}" || exit 1
fi

mkdir -p "$out/corpus" "$out/findings" "$out/logs"

# One target on one core: a libFuzzer run of `seconds`; a single allocation over 512 MB counts as a finding, as
# does an input that takes more than 25 seconds.
run_target() {
  local target="$1" core="$2"
  local binary="$out/fuzz/$target" corpus="$out/corpus/$target" findings="$out/findings/$target"
  local log="$out/logs/$target.log"
  mkdir -p "$corpus" "$findings"
  rm -f "$findings"/* "$log"
  if [ ! -x "$binary" ]; then
    echo "not built" > "$log"
    return
  fi
  local inputs=("$corpus")
  for folder in "$root/fuzz/corpus/$target" "$root/fuzz/regressions/$target"; do
    [ -d "$folder" ] && inputs+=("$folder")
  done
  # The engine's own output goes to stdout and is dropped; libFuzzer reports on stderr. Files the readers write
  # (error logs) land in the target's own working folder.
  mkdir -p "$out/work/$target"
  (cd "$out/work/$target" && taskset -c "$core" "$binary" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -malloc_limit_mb=512 \
    -print_final_stats=1 -close_fd_mask=1 -artifact_prefix="$findings/" "${inputs[@]}" > "$log" 2>&1)
}

# Each core works through its own share of the targets.
worker() {
  local index="$1" core="${core_list[$1]}" i
  for ((i = index; i < ${#targets[@]}; i += ${#core_list[@]})); do
    run_target "${targets[$i]}" "$core"
  done
}

echo "fuzz.sh: ${#targets[@]} targets, $seconds s each, on cores ${core_list[*]}"
for ((w = 0; w < ${#core_list[@]} && w < ${#targets[@]}; ++w)); do
  worker "$w" &
done
wait

status=0
printf '%-24s %10s %8s %8s %8s  %s\n' target exec/s cov features corpus findings
for target in "${targets[@]}"; do
  log="$out/logs/$target.log"
  speed="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" 2>/dev/null | tail -1)"
  last="$(grep -E '^#[0-9]+' "$log" 2>/dev/null | tail -1)"
  cov="$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<< "$last")"
  features="$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<< "$last")"
  corpus="$(find "$out/corpus/$target" -type f 2>/dev/null | wc -l)"
  found="$(find "$out/findings/$target" -type f 2>/dev/null | wc -l)"
  note="$found"
  if [ -z "$speed" ]; then
    note="$found (did not finish: see build-fuzz/logs/$target.log)"
    status=1
  elif [ "$found" != 0 ]; then
    note="$found: $(cd "$out/findings/$target" && ls | tr '\n' ' ')"
    status=1
  fi
  printf '%-24s %10s %8s %8s %8s  %s\n' "$target" "${speed:--}" "${cov:--}" "${features:--}" "$corpus" "$note"
done
exit $status
