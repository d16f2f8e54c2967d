# Run by cpack before it builds a package (CPACK_PROJECT_CONFIG_FILE). A program installed from a Debian
# package without VXAccountServiceURL would send the user's password and tokens to http://127.0.0.1:8787,
# where any local user can listen first; a development build keeps that default.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_VEXILO_ACCOUNT_SERVICE_URL STREQUAL "")
  message(FATAL_ERROR
    "The Debian package needs the account service origin (VXAccountServiceURL): configure the build with "
    "-DVEXILO_ACCOUNT_SERVICE_URL=https://<service origin>. Without it the installed programs would talk to "
    "http://127.0.0.1:8787, where any local user could receive the password and tokens.")
endif()
