# Read by cpack as it starts (CPACK_PROJECT_CONFIG_FILE), after the settings given to it with -D.

# CPack lays the packages out uncompressed; VexiloPackageFinish.cmake mends them with dpkg-deb and compresses
# them once, as CPACK_DEBIAN_COMPRESSION_TYPE asks.
if(NOT DEFINED CPACK_VEXILO_COMPRESSION_TYPE)
  set(CPACK_VEXILO_COMPRESSION_TYPE "${CPACK_DEBIAN_COMPRESSION_TYPE}")
  set(CPACK_DEBIAN_COMPRESSION_TYPE none)
endif()
