# Libraries that programs load by name when first needed (dlopen) are built into one folder, which every
# program of the build tree searches; an installation has them in its library folder.
#
# Each one's file name carries its build, the package's version ("libvexilo_voice_decoding-0.1.0-7.so"), and a
# program asks only for the name of its own build (VEXILO_LOADED_LIBRARY_SUFFIX, compiled into the loader). A
# program still running after an upgrade then finds its library gone and fails cleanly, never running the
# newer library's code: a check after loading would come too late, once the library's initialisers had run.
set(VEXILO_LOADED_LIBRARY_DIR "${CMAKE_BINARY_DIR}/lib")
list(APPEND CMAKE_BUILD_RPATH "${VEXILO_LOADED_LIBRARY_DIR}")
set(VEXILO_LOADED_LIBRARY_SUFFIX "-${PROJECT_VERSION}-${VEXILO_BUILD_NUMBER}${CMAKE_SHARED_LIBRARY_SUFFIX}")

# vexilo_loaded_library(TARGET): the shared library TARGET, built into that folder under its build's name.
function(vexilo_loaded_library target)
  set_target_properties(${target} PROPERTIES
    SUFFIX "${VEXILO_LOADED_LIBRARY_SUFFIX}"
    LIBRARY_OUTPUT_DIRECTORY "${VEXILO_LOADED_LIBRARY_DIR}")
endfunction()
