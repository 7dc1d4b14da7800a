# Helpers that give every subsystem the same shape: one static library per folder, one test binary each.

# iq_find_library_path(FROM TO OUT) - sets OUT to a chain of engine libraries FROM -> ... -> TO along the DEPS
# recorded so far, or to nothing when TO is not reached.
function(iq_find_library_path from to out)
  set(queue ${from})
  set(seen ${from})
  set(path "")
  while(queue)
    list(POP_FRONT queue node)
    if(node STREQUAL to)
      set(path ${node})
      while(DEFINED iq_came_from_${node})
        set(node ${iq_came_from_${node}})
        list(PREPEND path ${node})
      endwhile()
      break()
    endif()
    get_property(deps GLOBAL PROPERTY IQ_LIBRARY_DEPS_${node})
    foreach(dep ${deps})
      if(NOT dep IN_LIST seen)
        list(APPEND seen ${dep})
        list(APPEND queue ${dep})
        set(iq_came_from_${dep} ${node})
      endif()
    endforeach()
  endwhile()
  set(${out} ${path} PARENT_SCOPE)
endfunction()

# iq_add_library(NAME [DEPS ...] [SOURCES ...]) - a static library of every .cpp in the calling folder (or of the
# SOURCES given). The engine's libraries
# form one direction (docs/architecture.md): a DEPS list that closes a cycle is a configure error naming it. The
# UPWARD list, which named calls to a higher floor still to cut, is retired: it is a configure error too.
function(iq_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;UPWARD;SOURCES" ${ARGN})
  if(ARG_UPWARD)
    message(FATAL_ERROR "iq_add_library(${name}): UPWARD ${ARG_UPWARD} is retired. The libraries form one direction "
                        "(docs/architecture.md): move the code to the layer that owns it, or give the lower library "
                        "a hook the higher one installs.")
  endif()
  # Each library records its engine DEPS when it is added, so a cycle is found when its last library comes in.
  set(engine_deps "")
  foreach(dep ${ARG_DEPS})
    if(dep MATCHES "^iq_")
      list(APPEND engine_deps ${dep})
    endif()
  endforeach()
  foreach(dep ${engine_deps})
    iq_find_library_path(${dep} ${name} back)
    if(back)
      list(PREPEND back ${name})
      list(JOIN back " -> " cycle)
      message(FATAL_ERROR "iq_add_library(${name}): its DEPS close a cycle: ${cycle}. The libraries form one "
                          "direction (docs/architecture.md): move the code down, or give the lower library a hook.")
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY IQ_LIBRARY_DEPS_${name} ${engine_deps})
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(IQ_SYSTEM_MALLOC)
    target_compile_definitions(${name} PUBLIC IQ_SYSTEM_MALLOC=1)
  endif()
endfunction()

# iq_link_whole(TARGET LIB ...) - links libraries whose files only define globals (statics, registries),
# so the linker cannot drop them. The archive is passed whole ahead of the objects as a plain linker option and
# linked normally as well (for its usage requirements): the normal copy then adds nothing.
function(iq_link_whole target)
  foreach(lib ${ARGN})
    target_link_libraries(${target} PRIVATE ${lib})
    # One option group per archive: CMake would fold repeated separate flags into one.
    target_link_options(${target} PRIVATE
                        "SHELL:-Wl,--whole-archive $<TARGET_FILE:${lib}> -Wl,--no-whole-archive")
  endforeach()
endfunction()

# iq_test_compile_settings(TARGET) - the compile settings of test sources, shared by every test program and the
# precompiled header they all reuse (GCC takes a precompiled header only where these match).
function(iq_test_compile_settings target)
  # The code under test keeps its build's optimisation (-Og under the sanitizers); the test sources themselves
  # are most of every build's compile time and need none: unoptimised they compile in about two thirds of the time.
  # -pthread as some test programs get it from pkg-config: the precompiled header needs the same _REENTRANT.
  target_compile_options(${target} PRIVATE -O0 -pthread -Winvalid-pch)
  if(IQ_TEST_COMPILER AND NOT IQ_SANITIZE_THREAD)
    # Another compiler for the test sources (clang in the test command): unoptimised, it compiles them in about
    # half the time. The ThreadSanitizer build instruments its test sources, with the runtime of its own compiler.
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
                                               "${PROJECT_SOURCE_DIR}/scripts/test-compiler.sh;${IQ_TEST_COMPILER}")
  endif()
  if(IQ_MIN_DEBUG_INFO)
    # Nor do they need line tables where the engine keeps only those: a failing check reports its own file and
    # line, and sanitizer traces still name the test functions. Another third of their compile time.
    target_compile_options(${target} PRIVATE -g0)
  endif()
  if(IQ_SANITIZE_ADDRESS)
    # Under ASan and UBSan the engine's code is instrumented and the test sources are not: every allocation is
    # still tracked and every engine access checked, and the test programs compile in half the time.
    # They still run under the sanitizers' runtime: what they skip or allow there, they ask at run time
    # (tests/SanitizerRuntime.h), so the same objects serve both builds.
    target_compile_options(${target} PRIVATE -fno-sanitize=all)
  endif()
endfunction()

# iq_add_test_pch() - one precompiled header for every test program: GoogleTest and GoogleMock are about three
# quarters of what a test source (or a unity batch of them) compiles, so they are parsed once per build. It also
# carries tests/TestDataDir.h, which every test source gets.
function(iq_add_test_pch)
  # A build that links another build's test objects compiles only a few small files of its own: they parse the
  # headers they include rather than wait for the header to be built.
  if(IQ_TEST_OBJECTS_FROM)
    return()
  endif()
  add_library(iq_test_pch OBJECT ${PROJECT_SOURCE_DIR}/tests/TestPch.cpp)
  target_link_libraries(iq_test_pch PRIVATE GTest::gtest GTest::gmock)
  iq_test_compile_settings(iq_test_pch)
  target_precompile_headers(iq_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>
                            ${PROJECT_SOURCE_DIR}/tests/TestDataDir.h)
endfunction()

# iq_add_test_objects(TARGET LIBS DEFINES [SOURCES]) - the object library of a test folder's own sources (every .cpp
# of the folder unless SOURCES are given; see iq_add_test_suite): compiled here, or taken from IQ_TEST_OBJECTS_FROM's
# build of the same folder.
function(iq_add_test_objects target libs defines)
  if(IQ_TEST_OBJECTS_FROM)
    # The other build lists its library's objects (below): only those, not whatever else its folder still holds.
    file(RELATIVE_PATH folder ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
    set(list_file ${IQ_TEST_OBJECTS_FROM}/${folder}/${target}.objects)
    if(NOT EXISTS ${list_file})
      message(FATAL_ERROR "IQ_TEST_OBJECTS_FROM: no ${list_file} (configure that build first)")
    endif()
    file(STRINGS ${list_file} prebuilt)
    add_library(${target} OBJECT IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES IMPORTED_OBJECTS "${prebuilt}")
    # The list is read at configure time (the test command configures this build after the other one built);
    # the objects are link inputs, so a rebuilt one relinks the program here.
    return()
  endif()
  set(sources ${ARGN})
  if(NOT sources)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_library(${target} OBJECT ${sources})
  set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${IQ_TEST_UNITY_BATCH_SIZE})
  # The objects this configuration compiles, for a build that links them (IQ_TEST_OBJECTS_FROM).
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${target}.objects CONTENT "$<JOIN:$<TARGET_OBJECTS:${target}>,\n>\n")
  iq_test_compile_settings(${target})
  target_precompile_headers(${target} REUSE_FROM iq_test_pch)
  # For their usage requirements (include folders, definitions): the program links them.
  target_link_libraries(${target} PRIVATE ${libs} GTest::gtest GTest::gmock)
  if(defines)
    target_compile_definitions(${target} PRIVATE ${defines})
  endif()
endfunction()

# iq_add_test_suite(NAME [TWIN_OF PROGRAM] [COST SECONDS] [GAME_RUNS] [EACH_TEST [TEST_COSTS T=S ...]]
#                   [LINK LIB ...] [DEFINES DEF ...] LIBS ... [THREAD_SOURCES FILE ...]) - one
# GoogleTest binary of every .cpp in the calling folder. LIBS are linked whole (their files register things); LINK
# libraries are linked as usual, and they and DEFINES reach the test sources too. COST, the program's usual run time,
# lets a parallel ctest start the longest programs first, so none of them is left running alone at the end.
# EACH_TEST gives every test of a long program an entry of its own, CI's one-entry programs included, with COST, or
# its TEST_COSTS seconds, as its cost (iq_add_each_test). THREAD_SOURCES are the sources of the tests
# that the ThreadSanitizer run picks (scripts/tsan.sh): with IQ_TSAN_THREADED_ONLY that build compiles only those.
# TWIN_OF names the folder's first program when this one runs the
# same tests against other libraries: it links that program's test objects, its tests are listed under NAME's prefix
# and it runs in a working folder of its own. GAME_RUNS marks a program whose tests run the whole game: under ctest
# they wait for the test run's shader cache warm-up and find its cache through IQ_TEST_SHADER_CACHE
# (tests/GameFolder.h). Tests find their data folder through IQ_TEST_DATA_DIR (a `const
# char[]`, this folder's absolute path). The path is compiled into one generated file per program, so the compile
# lines of the tests are the same in every checkout and a shared compiler cache can serve them.
#
# The folder's test sources compile into an object library NAME_objects. With IQ_TEST_OBJECTS_FROM naming another
# build folder of the same checkout, that library is those objects instead: the sanitizer build links the test
# objects the optimised build compiled (both compile them alike: unoptimised and uninstrumented, see
# iq_test_compile_settings) rather than compiling every test a second time. Files a folder adds to the program
# itself (generated paths to this build's programs, sources of other folders) compile in each build.
function(iq_add_test_suite name)
  cmake_parse_arguments(ARG "GAME_RUNS;EACH_TEST" "TWIN_OF;COST" "LINK;DEFINES;TEST_COSTS;THREAD_SOURCES"
                        ${ARGN})
  set(libs ${ARG_UNPARSED_ARGUMENTS})
  set(work_dir ${CMAKE_CURRENT_BINARY_DIR})
  set(prefix "")
  set(sources "")
  if(ARG_TWIN_OF)
    set(work_dir ${CMAKE_CURRENT_BINARY_DIR}/${name}.work)
    file(MAKE_DIRECTORY ${work_dir})
    set(prefix "${name}.")
    set(objects ${ARG_TWIN_OF}_objects)
  else()
    set(objects ${name}_objects)
    if(IQ_SANITIZE_THREAD AND IQ_TSAN_THREADED_ONLY AND ARG_THREAD_SOURCES)
      list(TRANSFORM ARG_THREAD_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE sources)
    endif()
    iq_add_test_objects(${objects} "${libs};${ARG_LINK}" "${ARG_DEFINES}" ${sources})
  endif()
  set(data_dir_source ${CMAKE_CURRENT_BINARY_DIR}/${name}_TestDataDir.cpp)
  file(CONFIGURE OUTPUT ${data_dir_source} CONTENT
       "// The data folder of this test program (generated by the build).\nextern const char iqTestDataDir[] = \"${CMAKE_CURRENT_SOURCE_DIR}\";\n"
       @ONLY)
  set_source_files_properties(${data_dir_source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
  add_executable(${name} ${data_dir_source} $<TARGET_OBJECTS:${objects}>)
  iq_test_compile_settings(${name})
  if(NOT IQ_TEST_OBJECTS_FROM)
    target_precompile_headers(${name} REUSE_FROM iq_test_pch)
  endif()
  if(ARG_DEFINES)
    target_compile_definitions(${name} PRIVATE ${ARG_DEFINES})
  endif()
  if(ARG_LINK)
    target_link_libraries(${name} PRIVATE ${ARG_LINK})
  endif()
  iq_link_whole(${name} ${libs})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  set(game_env "")
  set(game_properties "")
  if(ARG_GAME_RUNS)
    set(game_env "IQ_TEST_SHADER_CACHE=${IQ_TEST_SHADER_CACHE}")
    set(game_properties FIXTURES_REQUIRED shader_cache)
  endif()
  if(IQ_CTEST_PER_PROGRAM AND ARG_EACH_TEST)
    # The entries are the tests the program holds: a build of its threaded sources alone lists only theirs.
    iq_add_each_test(${name} ${work_dir} "${ARG_COST}" "${ARG_TEST_COSTS}" "${game_env}" "${game_properties}"
                     "${sources}")
  elseif(IQ_CTEST_PER_PROGRAM)
    # One entry runs the whole program: one process instead of one per test. Only failures are printed, each
    # under its own test name.
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1 WORKING_DIRECTORY ${work_dir})
    if(ARG_GAME_RUNS)
      set_tests_properties(${name} PROPERTIES ${game_properties} ENVIRONMENT "${game_env}")
    endif()
    if(ARG_COST)
      set_tests_properties(${name} PROPERTIES COST ${ARG_COST})
    endif()
  else()
    if(ARG_GAME_RUNS)
      set(game_properties PROPERTIES ${game_properties} ENVIRONMENT "${game_env}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_PREFIX "${prefix}"
                         WORKING_DIRECTORY ${work_dir} ${game_properties})
  endif()
endfunction()

# iq_add_each_test(NAME WORK_DIR COST TEST_COSTS GAME_ENV GAME_PROPERTIES SOURCES) - one ctest entry per test of the
# program, found in its SOURCES (every .cpp of the folder when empty; TEST and TEST_F), for programs whose tests each
# run the whole game: they spend most of their time waiting on the game's clock, so a parallel ctest runs many of
# them side by side, the longest first. TEST_COSTS gives the usual seconds of the long ones ("Suite.Name=SECONDS");
# the rest take COST. With SOURCES given, a TEST_COSTS entry for a test outside them is left out.
function(iq_add_each_test name work_dir cost test_costs game_env game_properties sources)
  set(some_sources ${sources})
  if(NOT sources)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  gtest_add_tests(TARGET ${name} SOURCES ${sources} EXTRA_ARGS --gtest_brief=1 WORKING_DIRECTORY ${work_dir}
                  TEST_PREFIX "${name}." TEST_LIST tests)
  if(NOT cost)
    set(cost 10)
  endif()
  foreach(test ${tests})
    set_tests_properties(${test} PROPERTIES COST ${cost})
    if(game_env)
      set_tests_properties(${test} PROPERTIES ${game_properties} ENVIRONMENT "${game_env}")
    endif()
  endforeach()
  foreach(entry ${test_costs})
    string(REGEX MATCH "^([^=]+)=([0-9]+)$" matched "${entry}")
    set(test ${name}.${CMAKE_MATCH_1})
    if(matched AND some_sources AND NOT test IN_LIST tests)
      continue()
    endif()
    if(NOT matched OR NOT test IN_LIST tests)
      message(FATAL_ERROR "${name}: TEST_COSTS names no test of the program: ${entry}")
    endif()
    set_tests_properties(${test} PROPERTIES COST ${CMAKE_MATCH_2})
  endforeach()
endfunction()

# iq_link_sanitizer_defaults(DIR) - links the sanitizer runtime's defaults (cmake/SanitizerDefaults.cpp) into every
# executable defined in DIR and the folders below it, so each instrumented program starts with them whatever its
# environment. Called once, after every folder is added.
function(iq_link_sanitizer_defaults dir)
  if(NOT TARGET iq_sanitizer_defaults)
    add_library(iq_sanitizer_defaults OBJECT ${PROJECT_SOURCE_DIR}/cmake/SanitizerDefaults.cpp)
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      # An object library linked directly puts its object in the program (a library's member would not be
      # pulled in: the runtime's reference to the hook is weak).
      target_link_libraries(${target} PRIVATE iq_sanitizer_defaults)
    endif()
  endforeach()
  get_property(folders DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(folder ${folders})
    iq_link_sanitizer_defaults(${folder})
  endforeach()
endfunction()
