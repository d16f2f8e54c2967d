# Read by cpack as it starts (CPACK_PROJECT_CONFIG_FILE), after the settings given to it with -D.

# The staging install writes the package's account service origin into the app information it ships
# (VexiloPackaging.cmake); VexiloPackageStaged.cmake refuses the package when that copy names no https origin.
list(APPEND CPACK_CUSTOM_INSTALL_VARIABLES "VEXILO_PACKAGE_ACCOUNT_SERVICE_URL=${CPACK_VEXILO_ACCOUNT_SERVICE_URL}")

# CPack lays the packages out uncompressed; VexiloPackageFinish.cmake mends them with dpkg-deb and compresses
# them once, as CPACK_DEBIAN_COMPRESSION_TYPE asks.
if(NOT DEFINED CPACK_VEXILO_COMPRESSION_TYPE)
  set(CPACK_VEXILO_COMPRESSION_TYPE "${CPACK_DEBIAN_COMPRESSION_TYPE}")
  set(CPACK_DEBIAN_COMPRESSION_TYPE none)
endif()
