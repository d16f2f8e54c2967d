# Run by cpack on the staged files, before it strips them and builds the packages (CPACK_PRE_BUILD_SCRIPTS).
set(staged "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")

# The app information the package ships names the origin given to cpack (CPACK_VEXILO_ACCOUNT_SERVICE_URL, by
# default the configured one), whole: it is written here, where the setting is a plain string, and not passed
# through the staging install's variable list, which would cut it at a ';'.
# A program installed from a Debian package without VXAccountServiceURL would send the user's password and
# tokens to http://127.0.0.1:8787, where any local user can listen first; a development build keeps that
# default. So the package must name an https origin.
set(origin "${CPACK_VEXILO_ACCOUNT_SERVICE_URL}")
if(NOT origin MATCHES "^https://[^/]")
  message(FATAL_ERROR
    "The Debian package needs the account service origin (VXAccountServiceURL): configure the build with "
    "-DVEXILO_ACCOUNT_SERVICE_URL=https://<service origin>, or give it to cpack with "
    "-D CPACK_VEXILO_ACCOUNT_SERVICE_URL=https://<service origin>. Without it the installed programs would talk "
    "to http://127.0.0.1:8787, where any local user could receive the password and tokens.")
endif()
include("${CMAKE_CURRENT_LIST_DIR}/VexiloAppInfo.cmake")
vexilo_set_account_service("${staged}/${CPACK_VEXILO_APP_INFO}" "${origin}")

# The compilers' and the linker's names in each ELF file's .comment section serve no one who runs it.
find_program(VEXILO_OBJCOPY objcopy REQUIRED)
file(GLOB_RECURSE staged_files LIST_DIRECTORIES false "${staged}/*")
foreach(file IN LISTS staged_files)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    execute_process(COMMAND "${VEXILO_OBJCOPY}" --remove-section=.comment "${file}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()

# The package's copyright and its changelog, which names this version.
string(TOLOWER "${CPACK_PACKAGE_NAME}" package)
set(documentation "${staged}/share/doc/${package}")
set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(COPY "${CPACK_VEXILO_DEBIAN_DIR}/copyright" DESTINATION "${documentation}" FILE_PERMISSIONS ${readable})
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(changelog "${CPACK_TOPLEVEL_DIRECTORY}/changelog.Debian")
configure_file("${CPACK_VEXILO_DEBIAN_DIR}/changelog.in" "${changelog}" @ONLY)
file(REMOVE "${changelog}.gz")
execute_process(COMMAND gzip -9n "${changelog}" COMMAND_ERROR_IS_FATAL ANY)
file(COPY "${changelog}.gz" DESTINATION "${documentation}" FILE_PERMISSIONS ${readable})
