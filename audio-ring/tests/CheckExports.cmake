# Fails unless LIBRARY defines exactly the vx_audio_ interface among its dynamic vx_ symbols.
execute_process(COMMAND nm -D --defined-only "${LIBRARY}" OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[ \t][A-Za-z][ \t]+vx_[A-Za-z0-9_]*" exported "${symbols}")
list(TRANSFORM exported REPLACE "^.*[ \t]" "")
list(SORT exported)
set(expected
  vx_audio_clock_frame vx_audio_close vx_audio_frame_for_host vx_audio_last_error vx_audio_map_reader
  vx_audio_open vx_audio_provision vx_audio_read_at vx_audio_reset vx_audio_write)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "exported vx_ symbols: ${exported}\nexpected: ${expected}")
endif()
if(symbols MATCHES "vexilo")
  message(FATAL_ERROR "internal symbols are exported:\n${symbols}")
endif()
