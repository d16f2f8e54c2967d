# Installation under /usr and the Debian package (cpack -G DEB): every program and library that exists, and
# share/vexilo/app-info.json, which is also written into the build tree for the programs run from there.

set(VEXILO_BUILD_VARIANT "full" CACHE STRING "Release variant of this build (\"VXBuildVariant\")")
set(VEXILO_ACCOUNT_SERVICE_URL "" CACHE STRING
  "Account service origin (\"VXAccountServiceURL\"); left out of the app information when empty")

# A JSON string member, escaped by CMake's own JSON support.
function(_vexilo_json_set VARIABLE KEY VALUE)
  string(REPLACE "\\" "\\\\" escaped "${VALUE}")
  string(REPLACE "\"" "\\\"" escaped "${escaped}")
  string(JSON json SET "${${VARIABLE}}" "${KEY}" "\"${escaped}\"")
  set(${VARIABLE} "${json}" PARENT_SCOPE)
endfunction()

set(app_info "{}")
# The installation's identity, which tools such as vexilo-browser-installer check before they act on a prefix.
_vexilo_json_set(app_info CFBundleIdentifier "app.vexilo.macos")
_vexilo_json_set(app_info VXBuildVariant "${VEXILO_BUILD_VARIANT}")
_vexilo_json_set(app_info CFBundleVersion "${VEXILO_BUILD_NUMBER}")
if(NOT VEXILO_ACCOUNT_SERVICE_URL STREQUAL "")
  _vexilo_json_set(app_info VXAccountServiceURL "${VEXILO_ACCOUNT_SERVICE_URL}")
endif()
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/share/vexilo/app-info.json" CONTENT "${app_info}\n")

install(FILES "${CMAKE_BINARY_DIR}/share/vexilo/app-info.json" DESTINATION "${CMAKE_INSTALL_DATADIR}/vexilo")
install(TARGETS vexilo_core vexilo_audio_ring vexilo_membership_web vexilo_browser_host_requests vexilo_voice_decoding
  LIBRARY DESTINATION "${VEXILO_INSTALL_PRIVATE_LIBDIR}")
# The programs that link the private libraries or load them when first needed.
set_target_properties(vexilo vexilo-microphone vexilo-browser-host PROPERTIES
  INSTALL_RPATH "${VEXILO_INSTALL_PRIVATE_RPATH}")
install(TARGETS vexilo-browser-host vexilo-browser-installer RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vexilo)
set(CPACK_PACKAGE_VENDOR Vexilo)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Real-time translation of calls and chats")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The whole version, not CPACK_DEBIAN_PACKAGE_RELEASE: CPack leaves out a release of "0".
set(CPACK_DEBIAN_PACKAGE_VERSION "${PROJECT_VERSION}-${VEXILO_BUILD_NUMBER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(VEXILO_PACKAGE_MAINTAINER "Vexilo Maintainers <maintainers@vexilo.app>" CACHE STRING
  "The Debian package's Maintainer, \"Name <e-mail>\"")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VEXILO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The updater installs the next version through pkexec; the interface and the captions are set in Noto Sans
# CJK, which no library dependency brings.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "pkexec, fonts-noto-cjk")
# The shipped programs and libraries are stripped; their debug information goes in vexilo-dbgsym.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
# cpack refuses a Debian package without an account service origin.
set(CPACK_VEXILO_ACCOUNT_SERVICE_URL "${VEXILO_ACCOUNT_SERVICE_URL}")
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/VexiloPackageOrigin.cmake")
include(CPack)

vexilo_add_check(NAME vexilo_package_check
  COMMAND "${PROJECT_SOURCE_DIR}/tests/packaging/check-package.sh" "${CMAKE_BINARY_DIR}" "${VEXILO_BUILD_NUMBER}")
vexilo_add_check(NAME vexilo_package_origin_check
  COMMAND "${PROJECT_SOURCE_DIR}/tests/packaging/check-package-origin.sh" "${CMAKE_BINARY_DIR}")
