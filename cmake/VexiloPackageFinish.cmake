# Run by cpack on the packages it built, before it copies them out (CPACK_POST_BUILD_SCRIPTS). Each is unpacked
# and built again with dpkg-deb, mending what CPack gets wrong:
# - it gives the package maintainer scripts that only run ldconfig, because the private libraries sit under
#   usr/lib; ldconfig never looks in their folder (the programs find them through their run path), and the
#   postrm would keep a removed package in state "rc" until it is purged;
# - the debug package's md5sums name each file by its staging path, so that dpkg --verify checks none of them;
# - the programs' debug files are executable, as the programs are;
# - the debug package has no documentation: it shares the package's, as Debian's debug packages do.
# CPack laid the packages out uncompressed (VexiloPackageRun.cmake); they are compressed here, once.

# The scripts CPack writes: ldconfig after the package is configured or removed, and nothing else.
set(ldconfig_only_script "^#!/bin/sh\n\nset -e\n\nif \\[ \"\\$1\" = \"(configure|remove)\" \\]; then\n\tldconfig\nfi\n$")

function(vexilo_drop_ldconfig_scripts ROOT)
  foreach(script IN ITEMS postinst postrm)
    if(EXISTS "${ROOT}/DEBIAN/${script}")
      file(READ "${ROOT}/DEBIAN/${script}" text)
      if(text MATCHES "${ldconfig_only_script}")
        file(REMOVE "${ROOT}/DEBIAN/${script}")
      endif()
    endif()
  endforeach()
endfunction()

function(vexilo_mend_debug_package ROOT)
  file(GLOB_RECURSE debug_files LIST_DIRECTORIES false "${ROOT}/usr/lib/debug/*.debug")
  foreach(file IN LISTS debug_files)
    file(CHMOD "${file}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endforeach()

  file(STRINGS "${ROOT}/DEBIAN/control" depends REGEX "^Depends: ")
  string(REGEX REPLACE "^Depends: ([^ ,]+).*" "\\1" package "${depends}")
  file(MAKE_DIRECTORY "${ROOT}/usr/share/doc")
  file(CREATE_LINK "${package}" "${ROOT}/usr/share/doc/${package}-dbgsym" SYMBOLIC)

  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${ROOT}" "${ROOT}/usr/*")
  list(SORT files)
  set(md5sums "")
  foreach(file IN LISTS files)
    if(NOT IS_SYMLINK "${ROOT}/${file}")
      file(MD5 "${ROOT}/${file}" md5)
      string(APPEND md5sums "${md5}  ${file}\n")
    endif()
  endforeach()
  file(WRITE "${ROOT}/DEBIAN/md5sums" "${md5sums}")
endfunction()

foreach(package_file IN LISTS CPACK_PACKAGE_FILES)
  set(root "${package_file}.contents")
  file(REMOVE_RECURSE "${root}")
  execute_process(COMMAND dpkg-deb --raw-extract "${package_file}" "${root}" COMMAND_ERROR_IS_FATAL ANY)
  vexilo_drop_ldconfig_scripts("${root}")
  if(package_file MATCHES "\\.ddeb$")
    vexilo_mend_debug_package("${root}")
  endif()
  execute_process(
    COMMAND dpkg-deb --root-owner-group "-Z${CPACK_VEXILO_COMPRESSION_TYPE}" --build "${root}" "${package_file}"
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${root}")
endforeach()
