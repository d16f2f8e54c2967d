# Where an installation puts things, for the install rules next to each program (the package's own rules are
# in VexiloPackaging.cmake).
include(GNUInstallDirs)

# The shared libraries are the programs' own (only they link them, no headers are installed), so they go in
# a private folder that the programs name as their run path, relative to themselves, for any prefix.
set(VEXILO_INSTALL_PRIVATE_LIBDIR "${CMAKE_INSTALL_LIBDIR}/vexilo")
file(RELATIVE_PATH _vexilo_libdir_from_bindir "/${CMAKE_INSTALL_BINDIR}" "/${VEXILO_INSTALL_PRIVATE_LIBDIR}")
set(VEXILO_INSTALL_PRIVATE_RPATH "$ORIGIN/${_vexilo_libdir_from_bindir}")

# vexilo_install_naming_programs(TEMPLATE DESTINATION): installs TEMPLATE (a name ending in .in) without its
# .in into DESTINATION, with @VEXILO_INSTALL_FULL_BINDIR@ filled in at install time: the programs' folder of
# the prefix actually installed to (the package's /usr, cmake --install --prefix), not the configured one.
function(vexilo_install_naming_programs TEMPLATE DESTINATION)
  get_filename_component(template "${TEMPLATE}" ABSOLUTE)
  get_filename_component(name "${TEMPLATE}" NAME_WLE)
  set(filled "${CMAKE_CURRENT_BINARY_DIR}/install/${name}")
  install(CODE "
    set(VEXILO_INSTALL_FULL_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    configure_file(\"${template}\" \"${filled}\" @ONLY)
    file(INSTALL \"${filled}\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${DESTINATION}\")")
endfunction()
