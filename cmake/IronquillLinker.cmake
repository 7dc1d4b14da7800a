# Chooses a faster linker than the system's default when Debian provides one (IQ_LINKER).
include(CheckLinkerFlag)

# iq_choose_linker() - adds -fuse-ld=<linker> for every target when the compiler can link with it.
function(iq_choose_linker)
  if(IQ_LINKER STREQUAL "auto")
    set(candidates mold lld)
  elseif(IQ_LINKER STREQUAL "" OR IQ_LINKER STREQUAL "default")
    return()
  else()
    set(candidates ${IQ_LINKER})
  endif()
  foreach(linker ${candidates})
    string(MAKE_C_IDENTIFIER "IQ_LINKER_WORKS_${linker}" result)
    check_linker_flag(CXX "-fuse-ld=${linker}" ${result})
    if(${result})
      add_link_options(-fuse-ld=${linker})
      message(STATUS "Linking with ${linker}")
      return()
    endif()
  endforeach()
  if(NOT IQ_LINKER STREQUAL "auto")
    message(FATAL_ERROR "IQ_LINKER=${IQ_LINKER}: the compiler cannot link with it")
  endif()
endfunction()

# iq_link_static_tool(TARGET [RUNTIME_ONLY]) - links a command-line tool static where the build allows it (no
# sanitizer runtime, the C library's archives installed): fully, or with RUNTIME_ONLY only the C++ runtime (for a
# tool whose libraries exist only as shared objects). A tool started once per run, like the script runners the
# twin benchmarks time as whole processes, otherwise spends milliseconds in the dynamic loader binding
# libstdc++'s symbols, several times what a short script costs. Such a tool exports no symbols (see the
# IQ_STATIC_TOOL property read by iq_platform and iq_core): nothing loads into it and it installs no crash handler.
function(iq_link_static_tool target)
  cmake_parse_arguments(ARG "RUNTIME_ONLY" "" "" ${ARGN})
  if(IQ_SANITIZE_ADDRESS OR IQ_SANITIZE_THREAD OR IQ_FUZZ)
    return()
  endif()
  if(ARG_RUNTIME_ONLY)
    # With the system's linker: mold, given the archived runtime, keeps a shared library of the physics kit
    # that nothing calls, and that one loads the shared libstdc++ again.
    check_linker_flag(CXX "-fuse-ld=bfd;-static-libstdc++;-static-libgcc" IQ_CAN_LINK_STATIC_RUNTIME)
    if(IQ_CAN_LINK_STATIC_RUNTIME)
      target_link_options(${target} PRIVATE -fuse-ld=bfd -static-libstdc++ -static-libgcc)
      set_target_properties(${target} PROPERTIES IQ_STATIC_TOOL ON)
    endif()
    return()
  endif()
  check_linker_flag(CXX "-static" IQ_CAN_LINK_STATIC)
  if(IQ_CAN_LINK_STATIC)
    target_link_options(${target} PRIVATE -static)
    set_target_properties(${target} PROPERTIES IQ_STATIC_TOOL ON)
  endif()
endfunction()
