# Where an installation puts things, for the install rules next to each program (the package's own rules are
# in VexiloPackaging.cmake), and the same places in the build tree for what is installed.
include(GNUInstallDirs)

# The shared libraries are the programs' own (only they link them, no headers are installed), so they go in
# a private folder that the programs name as their run path, relative to themselves, for any prefix.
set(VEXILO_INSTALL_PRIVATE_LIBDIR "${CMAKE_INSTALL_LIBDIR}/vexilo")
file(RELATIVE_PATH _vexilo_libdir_from_bindir "/${CMAKE_INSTALL_BINDIR}" "/${VEXILO_INSTALL_PRIVATE_LIBDIR}")
set(VEXILO_INSTALL_PRIVATE_RPATH "$ORIGIN/${_vexilo_libdir_from_bindir}")
# The build tree has them in the same place below it, <build>/lib/vexilo, which every program of the build
# tree searches (the libraries loaded by name when first needed among them).
set(VEXILO_PRIVATE_LIBRARY_DIR "${CMAKE_BINARY_DIR}/${VEXILO_INSTALL_PRIVATE_LIBDIR}")
list(APPEND CMAKE_BUILD_RPATH "${VEXILO_PRIVATE_LIBRARY_DIR}")

# vexilo_build_as_installed(TARGET...): installed programs and shared libraries are built with the run path
# they are installed with (INSTALL_RPATH, none unless set), so nothing rewrites it at install time. To make
# room for such a rewrite CMake ends the build tree's run path with an empty entry, which the loader reads as
# the current folder. A shared library is built into VEXILO_PRIVATE_LIBRARY_DIR; a program whose run path
# names it is built one folder below the build tree, as it is installed in bin/, so that
# $ORIGIN/../lib/vexilo finds the libraries there too.
function(vexilo_build_as_installed)
  foreach(target IN LISTS ARGN)
    set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
      set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${VEXILO_PRIVATE_LIBRARY_DIR}")
    endif()
  endforeach()
endfunction()

# vexilo_install_naming_programs(TEMPLATE DESTINATION): installs TEMPLATE (a name ending in .in) without its
# .in into DESTINATION, with @VEXILO_INSTALL_FULL_BINDIR@ filled in at install time: the programs' folder of
# the prefix actually installed to (the package's /usr, cmake --install --prefix), not the configured one.
# The file is filled in a folder of its own for each place installed to, and the folder removed: the package
# checks package one tree at once.
function(vexilo_install_naming_programs TEMPLATE DESTINATION)
  get_filename_component(template "${TEMPLATE}" ABSOLUTE)
  get_filename_component(name "${TEMPLATE}" NAME_WLE)
  install(CODE "
    set(VEXILO_INSTALL_FULL_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    string(MD5 vexilo_installed_to \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    set(vexilo_filling \"${CMAKE_CURRENT_BINARY_DIR}/install/\${vexilo_installed_to}\")
    configure_file(\"${template}\" \"\${vexilo_filling}/${name}\" @ONLY)
    file(INSTALL \"\${vexilo_filling}/${name}\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${DESTINATION}\")
    file(REMOVE_RECURSE \"\${vexilo_filling}\")")
endfunction()
