# Compiler settings shared by every target: warnings, sanitizers, ccache.

find_program(VEXILO_CCACHE ccache)
if(VEXILO_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER "${VEXILO_CCACHE}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${VEXILO_CCACHE}")
endif()

add_compile_options(-Wall -Wextra -Wpedantic -Wnon-virtual-dtor $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>)

if(VEXILO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(VEXILO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VEXILO_FUZZ needs clang (configure with CC=clang CXX=clang++)")
  endif()
  # Coverage instrumentation for the code under fuzzing; the fuzz programs add the libFuzzer driver.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
