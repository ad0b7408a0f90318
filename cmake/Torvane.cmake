# Helpers shared by every component's CMakeLists.txt.

# Our code builds without warnings; a warning fails the build. TORVANE_WERROR=OFF keeps them as
# warnings, for trying a newer compiler.
option(TORVANE_WERROR "Treat compiler warnings in the project's targets as errors" ON)
set(TORVANE_WARNINGS -Wall -Wextra -Wshadow -Werror=unused-result -Werror=switch)
if(TORVANE_WERROR)
  list(APPEND TORVANE_WARNINGS -Werror)
endif()

# Precompiled headers, for the libraries that ask for them (torvane_library's PCH list): STD
# stands for the standard headers nearly every file reads; the rest are the headers most files of
# that library read, such as the UI layer's ui/ui.hpp or Qt's painting headers. Each target
# precompiles its own, with its own flags. Test binaries do without: over a precompiled header
# GCC 12 reports its -Warray-bounds and -Wstringop-overread false positives from inside the
# standard headers.
option(TORVANE_PCH "Precompile the common headers of the libraries that list them" ON)
set(TORVANE_PCH_STD <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdlib>
  <cstring> <functional> <map> <memory> <mutex> <optional> <set> <span> <string> <string_view>
  <thread> <utility> <variant> <vector>)

# torvane_library(NAME <target> SOURCES <files...> [DEPS <targets...>] [PRIVATE_DEPS <targets...>]
#                 [PCH <STD and headers...>])
# A static library whose headers are included from the repository root; PCH lists the headers to
# precompile (see above).
function(torvane_library)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS;PRIVATE_DEPS;PCH" ${ARGN})
  if(NOT ARG_SOURCES)
    # A component whose modules are still to come links as an empty library.
    # Written once: a file rewritten on every configure is newer than its object, and every
    # target linking the library would relink.
    set(ARG_SOURCES ${PROJECT_BINARY_DIR}/empty_${ARG_NAME}.cpp)
    if(NOT EXISTS ${ARG_SOURCES})
      file(WRITE ${ARG_SOURCES} "")
    endif()
  endif()
  add_library(${ARG_NAME} STATIC ${ARG_SOURCES})
  target_include_directories(${ARG_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${ARG_NAME} PRIVATE ${TORVANE_WARNINGS})
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  if(ARG_PCH AND TORVANE_PCH)
    list(TRANSFORM ARG_PCH REPLACE "^STD$" "${TORVANE_PCH_STD}")
    target_precompile_headers(${ARG_NAME} PRIVATE ${ARG_PCH})
  endif()
endfunction()

# torvane_test(NAME <target> LABELS <unit|server|ui|x11> SOURCES <files...> [DEPS <targets...>] [TIMEOUT <s>]
#              [RUNS_PROGRAM])
# One GoogleTest binary; every test in it is registered with ctest under the given labels.
# Binaries of the unit and server labels also join `torvane_headless_tests`, those of the ui label
# `torvane_offscreen_tests`: the sanitizer build CI runs makes these two instead of everything.
function(torvane_test)
  cmake_parse_arguments(ARG "RUNS_PROGRAM" "NAME;TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/testing/test_main.cpp)
  target_include_directories(${ARG_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${ARG_NAME} PRIVATE ${TORVANE_WARNINGS})
  # OpenSSL for testing/http_server.hpp, which can speak HTTPS.
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest OpenSSL::SSL)
  set(extra_properties)
  if("x11" IN_LIST ARG_LABELS)
    # Each test takes an X display to itself (tests on one display would take each other's
    # keyboard focus): scripts/run-tests lists the displays for ctest, which names the one it
    # allots in the test's environment, and testing/test_main.cpp makes it TEST_DISPLAY. A
    # ctest run without that list shares TEST_DISPLAY: give it -j 1.
    set(extra_properties RESOURCE_GROUPS "displays:1")
  endif()
  if(TORVANE_SANITIZE AND ("ui" IN_LIST ARG_LABELS OR "x11" IN_LIST ARG_LABELS OR ARG_RUNS_PROGRAM))
    # Qt, fontconfig and the X and D-Bus libraries keep allocations until exit that the leak
    # checker reports, and every stack of a UI test passes through them, so a suppression by
    # library would hide our own leaks too: the UI tests, and those that start the program
    # (RUNS_PROGRAM), run without leak checking.
    list(APPEND extra_properties ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::detect_leaks=0")
  endif()
  if(NOT "ui" IN_LIST ARG_LABELS AND NOT "x11" IN_LIST ARG_LABELS)
    add_dependencies(torvane_headless_tests ${ARG_NAME})
  elseif(NOT "x11" IN_LIST ARG_LABELS)
    add_dependencies(torvane_offscreen_tests ${ARG_NAME})
  endif()
  # The tests are listed when ctest starts, not after every link: a rebuild stays short.
  gtest_discover_tests(${ARG_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT} ${extra_properties})
endfunction()

# torvane_npm_source(<out_var> <package@version>)
# Fetches a source package from the npm registry with `npm pack` (no install scripts run)
# and unpacks it under the build directory; <out_var> receives the unpacked `package/` path.
function(torvane_npm_source out_var spec)
  string(MAKE_C_IDENTIFIER "${spec}" slug)
  set(dest ${PROJECT_BINARY_DIR}/_npm/${slug})
  if(NOT EXISTS ${dest}/package)
    file(MAKE_DIRECTORY ${dest})
    execute_process(
      COMMAND npm pack --silent --pack-destination ${dest} ${spec}
      WORKING_DIRECTORY ${dest}
      OUTPUT_VARIABLE tarball
      RESULT_VARIABLE rc
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "npm pack ${spec} failed (${rc})")
    endif()
    string(REGEX REPLACE ".*\n" "" tarball "${tarball}")
    file(ARCHIVE_EXTRACT INPUT ${dest}/${tarball} DESTINATION ${dest})
  endif()
  set(${out_var} ${dest}/package PARENT_SCOPE)
endfunction()

# torvane_benchmark(NAME <target> SOURCES <files...> [DEPS <targets...>])
# A Google Benchmark binary, run by `make bench` (scripts/run-benchmarks).
function(torvane_benchmark)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_include_directories(${ARG_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${ARG_NAME} PRIVATE ${TORVANE_WARNINGS})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  set_target_properties(${ARG_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench/bin)
  add_dependencies(torvane_benchmarks ${ARG_NAME})
endfunction()

# torvane_embed_text(<out_var> <source> <namespace> <function>)
# A text file built into the program, served by one function returning a string_view.
function(torvane_embed_text out_var source namespace function)
  file(READ ${source} CONTENT)
  get_filename_component(SOURCE_NAME ${source} NAME)
  set(NAMESPACE ${namespace})
  set(FUNCTION ${function})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${function}.cpp)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/embedded_text.cpp.in ${out} @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  set(${out_var} ${out} PARENT_SCOPE)
endfunction()

# torvane_fuzz(NAME <name> SOURCES <files...> DEPS <targets...>)
# A fuzz target over one parser of outside input: SOURCES define LLVMFuzzerTestOneInput, and the
# seed inputs, with every input that once made the parser fail, lie in tests/corpus/<name>/ of
# the calling component. Every build replays that folder as the unit test FuzzCorpus.<name>; a
# TORVANE_FUZZ build (clang) makes fuzz/<name> a libFuzzer binary instead, which
# scripts/run-fuzz runs for a bounded time over a copy of the folder.
function(torvane_fuzz)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS" ${ARGN})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/tests/corpus/${ARG_NAME})
  if(NOT IS_DIRECTORY ${corpus})
    message(FATAL_ERROR "fuzz target ${ARG_NAME} has no seed corpus at ${corpus}")
  endif()
  if(TORVANE_FUZZ)
    set(target fuzz_${ARG_NAME})
    add_executable(${target} ${ARG_SOURCES})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${target} PROPERTIES
      RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz OUTPUT_NAME ${ARG_NAME})
    # The corpus folder travels with the binary: scripts/run-fuzz reads it from here.
    file(WRITE ${PROJECT_BINARY_DIR}/fuzz/${ARG_NAME}.corpus "${corpus}\n")
    add_dependencies(torvane_fuzzers ${target})
  else()
    set(target ${ARG_NAME}_replay)
    add_executable(${target} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/testing/fuzz_replay.cpp)
    add_test(NAME FuzzCorpus.${ARG_NAME} COMMAND ${target} ${corpus})
    add_dependencies(torvane_headless_tests ${target})
    set_tests_properties(FuzzCorpus.${ARG_NAME} PROPERTIES LABELS unit TIMEOUT 120)
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${TORVANE_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS})
endfunction()
