# Compiler settings shared by every target: warnings, batches, linker, sanitizers, ccache.
# The project is built with clang (scripts/build.sh chooses it): against GCC 12 it compiles the test
# programs in less than half the time, and one compiler for the product, the tests and the fuzzers means
# the code that ships is the code the tests check.

# ccache, able to cache the compiles that read a shared precompiled header (VexiloPrecompiledHeaders.cmake):
# it cannot see the date macros or the source's definitions through that header, and it names the header by
# its checksum file. By default it preprocesses each compile to look it up, which lets other clones find the
# objects (the batches name their sources by absolute path); scripts/build.sh chooses its depend mode instead.
find_program(VEXILO_CCACHE ccache)
if(VEXILO_CCACHE)
  set(VEXILO_CCACHE_LAUNCHER env CCACHE_SLOPPINESS=pch_defines,time_macros CCACHE_PCH_EXTSUM=true
      "${VEXILO_CCACHE}")
  set(CMAKE_C_COMPILER_LAUNCHER ${VEXILO_CCACHE_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${VEXILO_CCACHE_LAUNCHER})
endif()

add_compile_options(-Wall -Wextra -Wpedantic $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC can limit shadowing warnings to locals; clang has no such switch. GCC 12 also counts every member a
  # designated initializer leaves to its default as missing, and the code builds its records that way.
  add_compile_options(-Wshadow=local -Wno-missing-field-initializers)
endif()

# Debian's hardening, as dpkg-buildflags gives it with hardening=+all: the programs parse network, browser and
# media input. _FORTIFY_SOURCE needs the optimiser (glibc warns without it) and the sanitizers intercept the
# functions it checks, so the checking trees, at -O0, leave it out. Fortified, glibc also marks many of its
# functions warn_unused_result (its __wur, which it leaves alone where it is defined already); the checking
# trees mark them the same, so that a source ignoring such a result fails there as it does in the tree users
# build. What else differs between the trees, a source's own code for one kind of build, the test command
# compiles in the optimised tree (scripts/check-compiles.py).
add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
add_link_options(LINKER:-z,relro LINKER:-z,now)
if(NOT VEXILO_SANITIZE AND NOT VEXILO_TSAN)
  add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
else()
  add_compile_definitions("__wur=__attribute__((__warn_unused_result__))")
endif()

# Every target compiles its sources in batches: they share most of their headers (nlohmann-json, Qt, QCoro,
# GoogleTest), which are then parsed, instantiated and optimised once per batch instead of once per file,
# several times less compiler time in all. So names in a source's anonymous namespace must differ from
# those of the other sources of its target. -DCMAKE_UNITY_BUILD=OFF compiles file by file.
if(NOT DEFINED CMAKE_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
endif()
set(CMAKE_UNITY_BUILD_BATCH_SIZE 16)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # In a batch every source is an included file, where GCC warns about types of anonymous namespaces used
  # by other types; each is still seen by its own batch only.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()

# LLVM's linker: the sanitizer tree links over a hundred programs against Qt, several times faster than ld.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  find_program(VEXILO_LLD ld.lld)
  if(VEXILO_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# Clang 14 cannot assemble the function-type check of UndefinedBehaviorSanitizer in coroutines ("Cannot
# represent a difference across sections"), so clang's sanitizer builds leave that one check out.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(VEXILO_SKIPPED_CHECKS -fno-sanitize=function)
endif()

# The checking trees keep line tables only (-g1, the same as -gline-tables-only): stack traces still name
# file and line, and full debug information would double their compile time.
# -O0: the tests wait far more than they compute, and against -O1 a test source compiles about a quarter
# faster (the ThreadSanitizer tree's sources, against -O2, in half the time; its tests still take seconds).
# It comes after the build type's -O2, so it wins.
if(VEXILO_SANITIZE OR VEXILO_TSAN)
  add_compile_options(-g1 -O0)
endif()

# The stack-use-after-return check is off unless ASAN_OPTIONS asks for it, which no run does; without its
# instrumentation every function with locals compiles to less code.
if(VEXILO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined ${VEXILO_SKIPPED_CHECKS} -fno-sanitize-recover=undefined
                      -fsanitize-address-use-after-return=never -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # Its programs load at a fixed address: position-independent, an instrumented program carries a relocation
  # for each pointer in its data (1.26 million in vexilo), which the loader applies at every start and the
  # package check's dpkg-shlibdeps reads one by one. The other trees' programs stay position-independent
  # (ThreadSanitizer needs it).
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()

# Shared libraries are linked with every symbol resolved, except where clang's sanitizers leave their runtime
# to the executable that loads the library.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND (VEXILO_SANITIZE OR VEXILO_TSAN))
  set(VEXILO_NO_UNDEFINED_SYMBOLS "")
else()
  set(VEXILO_NO_UNDEFINED_SYMBOLS -Wl,--no-undefined)
endif()

if(VEXILO_TSAN)
  if(VEXILO_SANITIZE)
    message(FATAL_ERROR "VEXILO_TSAN and VEXILO_SANITIZE exclude each other")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# The fuzz programs are built in the sanitizer tree, with clang's libFuzzer; only the libraries they fuzz
# carry the coverage instrumentation (vexilo_add_fuzzer adds it).
if(VEXILO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT VEXILO_SANITIZE)
    message(FATAL_ERROR "VEXILO_FUZZ needs clang and VEXILO_SANITIZE")
  endif()
endif()
