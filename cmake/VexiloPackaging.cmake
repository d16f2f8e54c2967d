# Installation under /usr and the Debian package (cpack -G DEB): every program and library that exists, and
# share/vexilo/app-info.json, which is also written into the build tree for the programs run from there.

include(VexiloAppInfo)

set(VEXILO_BUILD_VARIANT "full" CACHE STRING "Release variant of this build (\"VXBuildVariant\")")
set(VEXILO_ACCOUNT_SERVICE_URL "" CACHE STRING
  "Account service origin (\"VXAccountServiceURL\"); left out of the app information when empty")

vexilo_write_app_info("${CMAKE_BINARY_DIR}/share/vexilo/app-info.json" "${VEXILO_BUILD_VARIANT}"
  "${VEXILO_BUILD_NUMBER}" "${VEXILO_ACCOUNT_SERVICE_URL}")
# A package's copy names the origin given to cpack instead (VexiloPackageStaged.cmake).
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
set(CPACK_PACKAGE_DESCRIPTION "Live bilingual captions and translated speech in calls, captions on the
video, translation of chat drafts, voice messages and history, and a
native-messaging host for the Chrome extension.")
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
# The shipped programs and libraries are stripped; their debug information goes in vexilo-dbgsym, which shares
# the package's documentation as a package of the same source.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_PACKAGE_SOURCE vexilo)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The account service origin of the package; cpack refuses a Debian package without one.
set(CPACK_VEXILO_ACCOUNT_SERVICE_URL "${VEXILO_ACCOUNT_SERVICE_URL}")
set(CPACK_VEXILO_APP_INFO "${CMAKE_INSTALL_DATADIR}/vexilo/app-info.json")
set(CPACK_VEXILO_DEBIAN_DIR "${CMAKE_CURRENT_LIST_DIR}/debian")
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/VexiloPackageRun.cmake")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/VexiloPackageStaged.cmake")
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/VexiloPackageFinish.cmake")
include(CPack)

if(VEXILO_SANITIZE)
  set(package_check_tree sanitizer)
else()
  set(package_check_tree normal)
endif()
vexilo_add_check(NAME vexilo_package_check
  COMMAND "${PROJECT_SOURCE_DIR}/tests/packaging/check-package.sh" "${CMAKE_BINARY_DIR}" "${VEXILO_BUILD_NUMBER}"
          ${package_check_tree})
vexilo_add_check(NAME vexilo_package_origin_check
  COMMAND "${PROJECT_SOURCE_DIR}/tests/packaging/check-package-origin.sh" "${CMAKE_BINARY_DIR}")
