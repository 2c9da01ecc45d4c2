# Checks that the module object carries exactly one .modinfo record, EXPECTED,
# NUL-terminated, as the module loader reads it.
set(dump "${CMAKE_CURRENT_BINARY_DIR}/modinfo.bin")
execute_process(COMMAND ${OBJCOPY} -O binary --only-section=.modinfo ${OBJECTS} ${dump}
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "objcopy could not read ${OBJECTS}")
endif()
file(READ ${dump} actual HEX)
# Zero bytes that pad the section to its alignment (MIPS pads to 4) are no record.
string(REGEX REPLACE "(00)+$" "00" actual "${actual}")
string(HEX "${EXPECTED}" expected)
string(APPEND expected "00")
if(NOT actual STREQUAL expected)
  message(FATAL_ERROR ".modinfo holds ${actual}, expected ${expected}")
endif()
message(STATUS ".modinfo: ${EXPECTED}")
