#!/usr/bin/env bash
# Times each twin pair (twins/NAME.nut on qsrun, twins/NAME.lua on Lua 5.4) in one run, checks that both
# print the same checksum, and prints each time ratio (script / Lua) and their geometric mean.
# Usage: run-twins.sh [QSRUN] [RUNS] [NAME...]   (QSRUN defaults to a release build's qsrun, RUNS to 5)
# Each side runs RUNS times, alternating with its twin so machine load hits both alike; medians are compared.
# The twins under twins/bind (NAME given as bind/NAME) read bound native instances and run on qsrun_bind, the
# benchmark runner with the binding: $QSRUN_BIND, else the one next to QSRUN's build; they are left out, with a
# note, when it is not built.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
qsrun="${1:-$here/../../build-rel/tools/qsrun/qsrun}"
runs="${2:-5}"
shift 2 2>/dev/null || shift $#
lua="$(command -v lua5.4 || command -v lua || true)"
if [ ! -x "$qsrun" ] || [ -z "$lua" ]; then
  echo "run-twins: needs qsrun ($qsrun) and lua5.4 (scripts/packages.sh installs it)" >&2
  exit 2
fi
qsrun_bind="${QSRUN_BIND:-$(dirname "$qsrun")/../../bench/script_bind/qsrun_bind}"
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for f in "$here"/twins/*.nut; do names+=("$(basename "$f" .nut)"); done
  if [ -x "$qsrun_bind" ]; then
    for f in "$here"/twins/bind/*.nut; do names+=("bind/$(basename "$f" .nut)"); done
  else
    echo "run-twins: no qsrun_bind ($qsrun_bind): the twins under twins/bind are left out" >&2
  fi
fi

# Runs a command once and prints the processor time it used (user + system) in microseconds; its output goes
# to the file named by $1. Processor time rather than wall time keeps other load on the machine out of the ratio.
run_timed() {
  local out="$1"; shift
  local TIMEFORMAT='%3U %3S' t
  t="$( { time "$@" >"$out" 2>&1; } 2>&1 )"
  awk -v u="${t% *}" -v s="${t#* }" 'BEGIN {printf "%d", (u + s) * 1000000}'
}

median() { sort -n | awk '{v[NR]=$1} END {if (NR % 2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
status=0
printf '%-12s %10s %10s %7s\n' twin "script ms" "Lua ms" ratio
logsum=0
count=0
for name in "${names[@]}"; do
  runner="$qsrun"
  case "$name" in bind/*) runner="$qsrun_bind" ;; esac
  qs_times=(); lua_times=()
  for ((r = 0; r < runs; r++)); do
    qs_times+=("$(run_timed "$tmp/qs.out" "$runner" "$here/twins/$name.nut")")
    lua_times+=("$(run_timed "$tmp/lua.out" "$lua" "$here/twins/$name.lua")")
  done
  qs_sum="$(tr -s ' \n' ' ' <"$tmp/qs.out" | sed 's/ *$//')"
  lua_sum="$(tr -s ' \n' ' ' <"$tmp/lua.out" | sed 's/ *$//')"
  qs_ms="$(printf '%s\n' "${qs_times[@]}" | median)"
  lua_ms="$(printf '%s\n' "${lua_times[@]}" | median)"
  ratio="$(awk -v a="$qs_ms" -v b="$lua_ms" 'BEGIN {printf "%.2f", a / b}')"
  mark=""
  if [ "$qs_sum" != "$lua_sum" ]; then
    mark="  CHECKSUM MISMATCH: '$qs_sum' vs '$lua_sum'"
    status=1
  fi
  printf '%-12s %10.1f %10.1f %7s%s\n' "$name" "$(awk -v t="$qs_ms" 'BEGIN {print t / 1000}')" \
    "$(awk -v t="$lua_ms" 'BEGIN {print t / 1000}')" "$ratio" "$mark"
  logsum="$(awk -v s="$logsum" -v a="$qs_ms" -v b="$lua_ms" 'BEGIN {printf "%.9f", s + log(a / b)}')"
  count=$((count + 1))
done
awk -v s="$logsum" -v n="$count" 'BEGIN {printf "%-12s %32.2f\n", "geomean", exp(s / n)}'
exit $status
