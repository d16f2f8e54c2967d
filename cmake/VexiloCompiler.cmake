# Compiler settings shared by every target: warnings, sanitizers, ccache.

find_program(VEXILO_CCACHE ccache)
if(VEXILO_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER "${VEXILO_CCACHE}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${VEXILO_CCACHE}")
endif()

add_compile_options(-Wall -Wextra -Wpedantic $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>)
# GCC can limit shadowing warnings to locals; clang has no such switch.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wshadow=local)
endif()

# Clang 14 cannot assemble the function-type check of UndefinedBehaviorSanitizer in coroutines ("Cannot
# represent a difference across sections"), so clang's sanitizer builds leave that one check out.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(VEXILO_SKIPPED_CHECKS -fno-sanitize=function)
endif()

# The checking trees (sanitizers, fuzzing) keep line tables only: stack traces still name file and line, and
# full debug information would double their compile time.
if(VEXILO_SANITIZE OR VEXILO_TSAN OR VEXILO_FUZZ)
  add_compile_options(-g1)
endif()

if(VEXILO_SANITIZE)
  # -O0: the tests wait far more than they compute, and against -O1 a test source compiles about a quarter
  # faster. It comes after the build type's -O2, so it wins.
  add_compile_options(-O0 -fsanitize=address,undefined ${VEXILO_SKIPPED_CHECKS} -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(VEXILO_TSAN)
  if(VEXILO_SANITIZE)
    message(FATAL_ERROR "VEXILO_TSAN and VEXILO_SANITIZE exclude each other")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(VEXILO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VEXILO_FUZZ needs clang (configure with CC=clang CXX=clang++)")
  endif()
  # Coverage instrumentation for the code under fuzzing; the fuzz programs add the libFuzzer driver.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined ${VEXILO_SKIPPED_CHECKS}
                      -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
