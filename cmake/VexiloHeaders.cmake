# vexilo_public_headers(target [FOLDERS dir...] [HEADERS file...])
# Makes a library's own headers, and only those, what its users can include. Each header is linked into
# <build>/include/<target>/ under the path it is included by ("app/session/NativeAppController.h"), and that
# folder replaces the repository root as the library's public include folder: a library that includes a
# header of another library it does not link, such as a lower layer including a higher one, fails to build.
#   FOLDERS  folders whose headers are the library's (not their subfolders); relative to the calling
#            CMakeLists.txt. Without FOLDERS or HEADERS, its own folder.
#   HEADERS  single headers, where libraries share a folder and each names its own.
# A header added to one of the FOLDERS runs the configure again.
function(vexilo_public_headers target)
  cmake_parse_arguments(ARG "" "" "FOLDERS;HEADERS" ${ARGN})
  if(NOT ARG_FOLDERS AND NOT ARG_HEADERS)
    set(ARG_FOLDERS .)
  endif()
  set(headers "")
  foreach(folder IN LISTS ARG_FOLDERS)
    get_filename_component(folder "${folder}" ABSOLUTE)
    file(GLOB found CONFIGURE_DEPENDS "${folder}/*.h")
    list(APPEND headers ${found})
  endforeach()
  foreach(header IN LISTS ARG_HEADERS)
    get_filename_component(header "${header}" ABSOLUTE)
    if(NOT EXISTS "${header}")
      message(FATAL_ERROR "vexilo_public_headers(${target}): no header ${header}")
    endif()
    list(APPEND headers "${header}")
  endforeach()
  # Staged afresh at each configure, so a header moved or removed leaves no link behind.
  set(staged "${CMAKE_BINARY_DIR}/include/${target}")
  file(REMOVE_RECURSE "${staged}")
  foreach(header IN LISTS headers)
    file(RELATIVE_PATH spelled "${PROJECT_SOURCE_DIR}" "${header}")
    get_filename_component(folder "${staged}/${spelled}" DIRECTORY)
    file(MAKE_DIRECTORY "${folder}")
    file(CREATE_LINK "${header}" "${staged}/${spelled}" SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE "${staged}")
  else()
    target_include_directories(${target} PUBLIC "${staged}")
  endif()
endfunction()
