# Compiles SOURCE with the host's __get_user twice: from a plain pointer it
# must build; from a pointer to const it must fail on the read-only
# temporary, as the target's macro does.
foreach(qualifier "" "const")
  execute_process(
    COMMAND ${CC} -std=gnu89 -Wall -Wextra -Werror -I${INCLUDE_DIR}
            "-DPOINTEE_QUALIFIER=${qualifier}" -c ${SOURCE} -o ${OUTPUT}
    RESULT_VARIABLE failed
    ERROR_VARIABLE errors)
  if(qualifier STREQUAL "" AND failed)
    message(FATAL_ERROR "__get_user from a plain pointer does not build:\n${errors}")
  endif()
  if(qualifier STREQUAL "const")
    if(NOT failed)
      message(FATAL_ERROR "__get_user from a pointer to const builds; the target's does not")
    endif()
    if(NOT errors MATCHES "read-only")
      message(FATAL_ERROR "__get_user from a pointer to const fails for another reason:\n${errors}")
    endif()
  endif()
endforeach()
message(STATUS "__get_user: plain pointer builds, pointer to const is rejected")
