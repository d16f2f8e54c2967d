# Test, benchmark and fuzz helpers: every test program, check, benchmark and fuzzer is registered with one
# call here, and scripts/test.sh finds them through CTest and the fuzz list, never by name.
#
# Every program registered here also gets the shared precompiled header of its kind
# (VexiloPrecompiledHeaders.cmake), as every other target does.
#
# Test programs, benchmarks and fuzzers are leaves: they include from the repository root (their fixtures,
# such as "app/session/tests/X.h"), where a library exports only its own headers (VexiloHeaders.cmake).
#
# Tests in one place per library: a library's test sources, test helpers and the CMake calls that register
# them live in one tests/ folder of its own (<library>/tests/), not next to the sources they test.
#
# Which tree builds what (scripts/test.sh):
# - the sanitizer tree (VEXILO_SANITIZE with VEXILO_FUZZ) builds and runs every test program and check,
#   builds the fuzz programs that scripts/run-fuzzers.sh runs, and compiles the benchmarks without linking
#   them (so none stops compiling unnoticed);
# - the ThreadSanitizer tree (VEXILO_TSAN) builds and runs only the programs marked THREADS
#   (build the target vexilo_tests there);
# - a normal tree links the shared libraries with every symbol resolved. Built whole, a normal tree is where
#   the benchmarks are measured: CTest runs each there once with the shortest run (label "benchmark").

option(VEXILO_TESTS "Build the test programs and register them with CTest" ON)

enable_testing()
if(VEXILO_TESTS)
  find_package(GTest REQUIRED)
  add_custom_target(vexilo_tests)
endif()
if(VEXILO_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

# The LeakSanitizer options (LSAN_OPTIONS) of the sanitized programs a test starts, with their suppressions file.
# intercept_tls_get_addr=0: this runtime (clang 14) takes the two words before a dynamic TLS block that starts
# 16 bytes into a page for the block's bounds, a header glibc stopped writing in 2.25, so one block in 128
# hands the leak check a made-up range that its tracer dies reading at exit ("Tracer caught signal 11",
# "LeakSanitizer has encountered a fatal error"). The block stays reachable through its thread's own
# descriptor, so the leak check loses no root without it.
function(vexilo_leak_check_options OUT SUPPRESSIONS)
  set(${OUT} "suppressions=${SUPPRESSIONS}:intercept_tls_get_addr=0" PARENT_SCOPE)
endfunction()

# A CTest entry that runs the cases of a GoogleTest program selected by a --gtest_filter pattern. GoogleTest
# 1.12 succeeds when the pattern selects nothing, so such a run fails on the line that says so.
function(_vexilo_add_filtered_run NAME)
  cmake_parse_arguments(ARG "" "FILTER" "COMMAND" ${ARGN})
  add_test(NAME ${NAME} COMMAND ${ARG_COMMAND} "--gtest_filter=${ARG_FILTER}")
  set_tests_properties(${NAME} PROPERTIES TIMEOUT 120
    FAIL_REGULAR_EXPRESSION "\\[==========\\] 0 tests from 0 test suites ran")
endfunction()

# vexilo_add_test(NAME name SOURCES ... LIBRARIES ... [INCLUDES dir...] [DEFINITIONS def...] [DEPENDS target...]
#                 [GMOCK] [THREADS] [WRAPPER script WRAPPED_TESTS pattern] [RESOURCE_LOCK name]
#                 [PROCESSORS count])
# One GoogleTest program, run by CTest as one test.
#   INCLUDES, DEFINITIONS  private include folders and compile definitions of the program.
#   DEPENDS    programs the tests start, built before the tests.
#   GMOCK      links GoogleMock (only the programs that use it pay for it).
#   THREADS    the program also runs under ThreadSanitizer; keep such programs small (no Qt event loop).
#   WRAPPER    the cases matching the --gtest_filter pattern WRAPPED_TESTS run together in one CTest test
#              under this script (for example a private Secret Service); the other cases run as usual.
#   RESOURCE_LOCK  CTest never runs two programs holding the same lock at once (for example a program that
#              starts a stand-in named like a call application, and one that checks none is running).
#   PROCESSORS the cores the program keeps busy with the real peers it drives (Chromium, WebEngine, OBS, the
#              GTK stand-in over the accessibility bus), counted by CTest against its --parallel level so that
#              the suite leaves them room instead of overloading the machine by itself; given to the wrapped
#              run when there is one, since the peers run there.
function(vexilo_add_test)
  cmake_parse_arguments(ARG "GMOCK;THREADS" "NAME;WRAPPER;WRAPPED_TESTS;RESOURCE_LOCK;PROCESSORS"
    "SOURCES;LIBRARIES;INCLUDES;DEFINITIONS;DEPENDS" ${ARGN})
  if(NOT VEXILO_TESTS OR (VEXILO_TSAN AND NOT ARG_THREADS))
    return()
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBRARIES} vexilo_qt_threads_at_exit GTest::gtest GTest::gtest_main)
  target_include_directories(${ARG_NAME} PRIVATE "${PROJECT_SOURCE_DIR}" ${ARG_INCLUDES})
  target_compile_definitions(${ARG_NAME} PRIVATE ${ARG_DEFINITIONS})
  if(ARG_DEPENDS)
    add_dependencies(${ARG_NAME} ${ARG_DEPENDS})
  endif()
  if(ARG_GMOCK)
    target_link_libraries(${ARG_NAME} PRIVATE GTest::gmock)
  endif()
  add_dependencies(vexilo_tests ${ARG_NAME})
  # One process per program, not per case: under the sanitizers each process start (with Qt's) costs more CPU
  # than most cases do, and the account tests take 15 s in one process against minutes of CPU apart.
  if(ARG_WRAPPER)
    _vexilo_add_filtered_run(${ARG_NAME}.wrapped FILTER "${ARG_WRAPPED_TESTS}"
      COMMAND "${ARG_WRAPPER}" $<TARGET_FILE:${ARG_NAME}>)
    _vexilo_add_filtered_run(${ARG_NAME} FILTER "-${ARG_WRAPPED_TESTS}" COMMAND $<TARGET_FILE:${ARG_NAME}>)
  else()
    add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME})
  endif()
  set(tests ${ARG_NAME})
  if(ARG_WRAPPER)
    list(APPEND tests ${ARG_NAME}.wrapped)
  endif()
  vexilo_leak_check_options(leak_options "${PROJECT_SOURCE_DIR}/tests/support/leak-suppressions.txt")
  set_tests_properties(${tests} PROPERTIES TIMEOUT 600 ENVIRONMENT "LSAN_OPTIONS=${leak_options}")
  if(ARG_RESOURCE_LOCK)
    set_tests_properties(${tests} PROPERTIES RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  if(ARG_PROCESSORS AND ARG_WRAPPER)
    set_tests_properties(${ARG_NAME}.wrapped PROPERTIES PROCESSORS ${ARG_PROCESSORS})
  elseif(ARG_PROCESSORS)
    set_tests_properties(${ARG_NAME} PROPERTIES PROCESSORS ${ARG_PROCESSORS})
  endif()
endfunction()

# vexilo_add_check(NAME name COMMAND ...): a test that is not a GoogleTest program, such as a check of a
# built library; runs where the test programs run.
function(vexilo_add_check)
  cmake_parse_arguments(ARG "" "NAME" "COMMAND" ${ARGN})
  if(NOT VEXILO_TESTS OR VEXILO_TSAN)
    return()
  endif()
  add_test(NAME ${ARG_NAME} COMMAND ${ARG_COMMAND})
endfunction()

# vexilo_add_benchmark(NAME name SOURCES ... LIBRARIES ... [WRAPPER script]): measured by hand in a normal tree,
# where CTest runs each benchmark once with the shortest run (label "benchmark"), under WRAPPER when given (for
# example a private PulseAudio server). The checking trees only compile them, so that none stops compiling
# unnoticed: under the sanitizers their figures mean nothing, the longest setups take minutes, and linking
# them all cost a quarter of their build time for nothing a normal tree's build does not prove.
function(vexilo_add_benchmark)
  if(NOT VEXILO_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "NAME;WRAPPER" "SOURCES;LIBRARIES" ${ARGN})
  if(VEXILO_SANITIZE OR VEXILO_TSAN)
    add_library(${ARG_NAME} OBJECT ${ARG_SOURCES})
  else()
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    add_test(NAME ${ARG_NAME} COMMAND ${ARG_WRAPPER} $<TARGET_FILE:${ARG_NAME}> --benchmark_min_time=0)
    set_tests_properties(${ARG_NAME} PROPERTIES LABELS benchmark TIMEOUT 300)
  endif()
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBRARIES} benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(${ARG_NAME} PRIVATE "${PROJECT_SOURCE_DIR}")
endfunction()

# vexilo_add_fuzzer(NAME name SOURCES ... LIBRARIES ... [CORPUS dir]): a libFuzzer program, built in the
# sanitizer tree with VEXILO_FUZZ. The LIBRARIES it fuzzes gain libFuzzer's coverage instrumentation (the
# tests that link them run it too, at little cost). The programs land in <build>/fuzzers/ and
# scripts/run-fuzzers.sh runs them all.
if(VEXILO_FUZZ)
  add_custom_target(fuzzers)
  file(WRITE "${CMAKE_BINARY_DIR}/fuzzers/fuzz-corpus.txt" "")
endif()
function(vexilo_add_fuzzer)
  if(NOT VEXILO_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "NAME;CORPUS" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  set_target_properties(${ARG_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzzers")
  target_compile_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer-no-link)
  target_link_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBRARIES})
  target_include_directories(${ARG_NAME} PRIVATE "${PROJECT_SOURCE_DIR}")
  foreach(library IN LISTS ARG_LIBRARIES)
    get_target_property(type ${library} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      target_compile_options(${library} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
  endforeach()
  add_dependencies(fuzzers ${ARG_NAME})
  file(APPEND "${CMAKE_BINARY_DIR}/fuzzers/fuzz-corpus.txt" "${ARG_NAME} ${ARG_CORPUS}\n")
endfunction()
