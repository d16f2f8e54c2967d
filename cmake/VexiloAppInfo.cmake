# share/vexilo/app-info.json: the installation's identity, which the programs read and tools such as
# vexilo-browser-installer check before they act on a prefix. Written into the build tree at configure time
# and, for a package, given the origin passed to cpack in its staged copy (VexiloPackageStaged.cmake).

# A JSON string member, escaped by CMake's own JSON support.
function(_vexilo_json_set VARIABLE KEY VALUE)
  string(REPLACE "\\" "\\\\" escaped "${VALUE}")
  string(REPLACE "\"" "\\\"" escaped "${escaped}")
  string(JSON json SET "${${VARIABLE}}" "${KEY}" "\"${escaped}\"")
  set(${VARIABLE} "${json}" PARENT_SCOPE)
endfunction()

# vexilo_write_app_info(FILE VARIANT BUILD_NUMBER ACCOUNT_SERVICE_URL): the account service origin is left out
# when empty.
function(vexilo_write_app_info FILE VARIANT BUILD_NUMBER ACCOUNT_SERVICE_URL)
  set(app_info "{}")
  _vexilo_json_set(app_info CFBundleIdentifier "app.vexilo.macos")
  _vexilo_json_set(app_info VXBuildVariant "${VARIANT}")
  _vexilo_json_set(app_info CFBundleVersion "${BUILD_NUMBER}")
  if(NOT ACCOUNT_SERVICE_URL STREQUAL "")
    _vexilo_json_set(app_info VXAccountServiceURL "${ACCOUNT_SERVICE_URL}")
  endif()
  file(CONFIGURE OUTPUT "${FILE}" CONTENT "${app_info}\n")
endfunction()

# vexilo_set_account_service(FILE ORIGIN): names ORIGIN in the app information FILE written before.
function(vexilo_set_account_service FILE ORIGIN)
  file(READ "${FILE}" app_info)
  _vexilo_json_set(app_info VXAccountServiceURL "${ORIGIN}")
  file(WRITE "${FILE}" "${app_info}\n")
endfunction()
