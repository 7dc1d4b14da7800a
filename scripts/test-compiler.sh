#!/usr/bin/env bash
# Compiles a test source (or the tests' precompiled header, or a benchmark built only as a check) with another
# compiler than the engine's: CMake's launcher for those objects when IQ_TEST_COMPILER is set
# (cmake/IronquillTargets.cmake, bench/CMakeLists.txt).
#   test-compiler.sh COMPILER ENGINE_COMPILER ARGS...
# The engine's compiler is dropped and ARGS go to COMPILER, less the GCC-only ones. Both compilers share the C++
# ABI and the standard library, so the objects link with the engine's as their own would.
set -euo pipefail
compiler=$1
shift 2
args=()
for a in "$@"; do
  case "$a" in
    -Wno-subobject-linkage) ;;
    *) args+=("$a") ;;
  esac
done
# The generated precompiled header marks itself a system header, which the compiler only warns of there.
exec "$compiler" -Wno-pragma-system-header-outside-header "${args[@]}"
