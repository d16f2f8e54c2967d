# Test, benchmark and fuzz helpers. Every library keeps its tests in its own tests/ folder.

enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)
if(VEXILO_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

# vexilo_add_test(NAME name SOURCES ... LIBRARIES ...)
# One GoogleTest executable per library; each test case becomes its own CTest test.
function(vexilo_add_test)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${ARG_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()

# vexilo_add_benchmark(NAME name SOURCES ... LIBRARIES ...): built with the tests, run by hand.
function(vexilo_add_benchmark)
  if(NOT VEXILO_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBRARIES} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# vexilo_add_fuzzer(NAME name SOURCES ... LIBRARIES ... [CORPUS dir]): a libFuzzer program,
# clang builds only. The programs land in <build>/fuzzers/ and scripts/run-fuzzers.sh runs them all.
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
  target_link_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBRARIES})
  add_dependencies(fuzzers ${ARG_NAME})
  file(APPEND "${CMAKE_BINARY_DIR}/fuzzers/fuzz-corpus.txt" "${ARG_NAME} ${ARG_CORPUS}\n")
endfunction()
