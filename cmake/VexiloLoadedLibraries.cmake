# Libraries that programs load by name when first needed (dlopen) sit with the other private libraries, in the
# build tree as in an installation (vexilo_build_as_installed).
#
# Each one's file name carries its build, the package's version ("libvexilo_voice_decoding-0.1.0-7.so"), and a
# program asks only for the name of its own build (VEXILO_LOADED_LIBRARY_SUFFIX, compiled into the loader). A
# program still running after an upgrade then finds its library gone and fails cleanly, never running the
# newer library's code: a check after loading would come too late, once the library's initialisers had run.
set(VEXILO_LOADED_LIBRARY_SUFFIX "-${PROJECT_VERSION}-${VEXILO_BUILD_NUMBER}${CMAKE_SHARED_LIBRARY_SUFFIX}")

# vexilo_loaded_library(TARGET): the shared library TARGET, built with the private libraries under its build's
# name.
function(vexilo_loaded_library target)
  set_target_properties(${target} PROPERTIES SUFFIX "${VEXILO_LOADED_LIBRARY_SUFFIX}")
  vexilo_build_as_installed(${target})
endfunction()
