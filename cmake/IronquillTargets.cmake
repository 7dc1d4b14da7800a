# Helpers that give every subsystem the same shape: one static library per folder, one test binary each.

# iq_add_library(NAME [DEPS ...]) - a static library of every .cpp in the calling folder.
function(iq_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(IQ_SYSTEM_MALLOC)
    target_compile_definitions(${name} PUBLIC IQ_SYSTEM_MALLOC=1)
  endif()
endfunction()

# iq_link_whole(TARGET LIB ...) - links libraries whose files only define globals (statics, registries),
# so the linker cannot drop them. The archive is passed whole ahead of the objects as a plain linker option and
# linked normally as well (for its usage requirements): the normal copy then adds nothing, and libraries that
# depend on each other (the engine's subsystems call both ways) may declare their cycles, which the
# WHOLE_ARCHIVE link feature would refuse.
function(iq_link_whole target)
  foreach(lib ${ARGN})
    target_link_libraries(${target} PRIVATE ${lib})
    # One option group per archive: CMake would fold repeated separate flags into one.
    target_link_options(${target} PRIVATE
                        "SHELL:-Wl,--whole-archive $<TARGET_FILE:${lib}> -Wl,--no-whole-archive")
  endforeach()
endfunction()

# iq_add_test_suite(NAME LIBS ...) - one GoogleTest binary of every .cpp in the calling folder.
function(iq_add_test_suite name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${sources})
  iq_link_whole(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE IQ_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
