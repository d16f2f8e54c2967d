# Precompiled headers for every target, chosen once the whole tree is configured, so targets added later
# (vexilo_add_test, vexilo_add_benchmark, a plain add_library) get them without a line of their own.
#
# Most of a batch's compile time at -O0 is parsing the same headers again: the standard library,
# nlohmann-json, Qt and GoogleTest. A few shared headers are compiled once per tree, one for each
# kind of target (with GoogleTest or not; without Qt, with QtCore, or with QtWidgets too), and
# every target reuses the one of its kind: at -O0 a Qt library's batch compiles in about half the time.
#
# Clang accepts a precompiled header only where the compile line agrees with the one it was made with:
# - the same code model: every target compiles as position-independent code (-fPIC), as Qt asks anyway;
# - no macro of the header's compile line missing: each shared header sees only the definitions of the
#   libraries it includes, and a target gets the header of the Qt modules it reaches through its links;
# - no definition of a target's own that the shared headers read (QT_NO_KEYWORDS, for one): such a
#   target keeps parsing its headers itself, as does one with a C source (CMake cannot share the header
#   with it);
# - the same sanitizers: the fuzzed libraries and the fuzz programs (-fsanitize=fuzzer-no-link) read headers
#   of their own kinds, made with that option too.
# A target opts out with the property DISABLE_PRECOMPILE_HEADERS; -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON
# builds the whole tree without them (to check that every source includes what it uses).

# The compiles name the shared header with a plain -include, which clang turns into the precompiled header
# beside it, where CMake passes the header behind -Xclang: ccache makes a plain option's path relative, so
# clones in other folders share the cached objects.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH -include <PCH_HEADER>)
endif()

# GCC refuses a precompiled header when the compile line defines a macro the header's line did not, and the
# pkg-config flags of libpulse and GLib add -D_REENTRANT to the targets that link them. glibc gives the
# macro no meaning, so in a GCC tree every target defines it and all of them share their kind's header.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_definitions(_REENTRANT)
endif()

set(_vexilo_pch_common <algorithm> <chrono> <filesystem> <functional> <map> <memory> <mutex> <optional>
  <string> <string_view> <thread> <vector> <nlohmann/json.hpp>)
set(_vexilo_pch_core <QByteArray> <QCoreApplication> <QObject> <QPointer> <QProcess> <QString> <QThread>
  <QTimer> <QUrl>)
set(_vexilo_pch_widgets <QApplication> <QComboBox> <QHBoxLayout> <QKeyEvent> <QLabel> <QLineEdit> <QMenu>
  <QPainter> <QPushButton> <QVBoxLayout> <QWidget>)
set(_vexilo_pch_test <gtest/gtest.h> <gmock/gmock.h>)

# Every library reached from TARGET's links that gives TARGET its include folders and definitions
# ($<LINK_ONLY:…> entries give neither). Qt's own targets are known here by name only: they are imported
# in the folders that use them.
function(_vexilo_usage_closure target out)
  get_target_property(queue ${target} LINK_LIBRARIES)
  set(seen "")
  while(queue)
    list(POP_FRONT queue name)
    if(name MATCHES "^\\$<" OR name IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${name}")
    if(NOT TARGET "${name}")
      continue()
    endif()
    get_target_property(aliased "${name}" ALIASED_TARGET)
    if(aliased)
      list(APPEND queue "${aliased}")
    endif()
    get_target_property(next "${name}" INTERFACE_LINK_LIBRARIES)
    if(next)
      list(APPEND queue ${next})
    endif()
  endwhile()
  set(${out} "${seen}" PARENT_SCOPE)
endfunction()

# The shared header of one kind, made by a library of its own that links only what the header includes.
function(_vexilo_pch_target kind qt test fuzz out)
  set(name vexilo_pch_${kind})
  set(${out} ${name} PARENT_SCOPE)
  if(TARGET ${name})
    return()
  endif()
  set(source "${CMAKE_BINARY_DIR}/precompiled-headers/${name}.cpp")
  file(WRITE "${source}" "// The shared precompiled header of one kind of target is made with this library.\n")
  add_library(${name} OBJECT "${source}")
  target_compile_options(${name} PRIVATE -fPIC)
  if(fuzz)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  set(headers ${_vexilo_pch_common})
  if(qt STREQUAL "widgets" OR qt STREQUAL "core")
    find_package(Qt6 REQUIRED COMPONENTS Core)
    target_link_libraries(${name} PRIVATE Qt6::Core)
    list(APPEND headers ${_vexilo_pch_core})
  endif()
  if(qt STREQUAL "widgets")
    find_package(Qt6 REQUIRED COMPONENTS Widgets)
    target_link_libraries(${name} PRIVATE Qt6::Widgets)
    list(APPEND headers ${_vexilo_pch_widgets})
  endif()
  if(test)
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock)
    list(APPEND headers ${_vexilo_pch_test})
  endif()
  target_precompile_headers(${name} PRIVATE ${headers})
  # ccache: the shared header is made in each tree (a few seconds each); what it holds is named, for the
  # programs that read it, by a checksum file beside it (the header's own bytes name the tree's folder,
  # which would keep other clones from the cached objects).
  find_package(nlohmann_json REQUIRED)
  set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER "")
  string(SHA256 checksum "${headers} fuzz ${fuzz} ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} Qt ${Qt6_VERSION} \
GTest ${GTest_VERSION} json ${nlohmann_json_VERSION}")
  set(extension pch)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(extension gch)
  endif()
  file(WRITE "${CMAKE_BINARY_DIR}/CMakeFiles/${name}.dir/cmake_pch.hxx.${extension}.sum" "${checksum}\n")
endfunction()

function(_vexilo_use_precompiled_headers target)
  get_target_property(type ${target} TYPE)
  get_target_property(imported ${target} IMPORTED)
  if(imported OR NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
     OR target MATCHES "^vexilo_pch_")
    return()
  endif()
  foreach(property DISABLE_PRECOMPILE_HEADERS PRECOMPILE_HEADERS PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(value ${target} ${property})
    if(value)
      return()
    endif()
  endforeach()
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.(cpp|cxx|cc)$")
  get_target_property(c_sources ${target} SOURCES)
  list(FILTER c_sources INCLUDE REGEX "\\.c$")
  get_target_property(definitions ${target} COMPILE_DEFINITIONS)
  get_target_property(options ${target} COMPILE_OPTIONS)
  if(NOT sources OR c_sources OR definitions MATCHES "(^|;)(QT|QCORO|JSON|NLOHMANN|GTEST|GMOCK)_")
    return()
  endif()
  _vexilo_usage_closure(${target} closure)
  set(qt none)
  if(closure MATCHES "(^|;)Qt6?::[A-Za-z]*Widgets(;|$)")
    set(qt widgets)
  elseif(closure MATCHES "(^|;)(Qt6?|QCoro6?)::")
    set(qt core)
  endif()
  set(test FALSE)
  set(kind ${qt})
  if("GTest::gtest" IN_LIST closure)
    set(test TRUE)
    string(APPEND kind _test)
  endif()
  set(fuzz FALSE)
  if(options MATCHES "-fsanitize=fuzzer-no-link")
    set(fuzz TRUE)
    string(APPEND kind _fuzz)
  endif()
  _vexilo_pch_target(${kind} ${qt} ${test} ${fuzz} pch)
  target_compile_options(${target} PRIVATE -fPIC)
  target_precompile_headers(${target} REUSE_FROM ${pch})
endfunction()

function(_vexilo_precompiled_headers_in directory)
  get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    _vexilo_use_precompiled_headers(${target})
  endforeach()
  get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    _vexilo_precompiled_headers_in("${subdirectory}")
  endforeach()
endfunction()

function(_vexilo_precompiled_headers)
  if(NOT CMAKE_DISABLE_PRECOMPILE_HEADERS)
    _vexilo_precompiled_headers_in("${CMAKE_SOURCE_DIR}")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _vexilo_precompiled_headers)
