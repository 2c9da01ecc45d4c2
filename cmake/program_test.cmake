# A GoogleTest executable that runs built programs as processes
# (testing/run_program.h), in one call:
#
#   glow_program_test(NAME SOURCES file...
#                     PROGRAMS MACRO=target...   each MACRO defined as the path of
#                                                target's file; target built first
#                     [DEFINES MACRO=value...]   further compile definitions
#                     [LIBRARIES library...]     beside test_process and gtest_main
#                     [DEPENDS target...]        further targets built first
#                     [PROPERTIES name value...]) for the discovered tests
function(glow_program_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;PROGRAMS;DEFINES;LIBRARIES;DEPENDS;PROPERTIES")
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} test_process GTest::gtest_main)
  foreach(program IN LISTS arg_PROGRAMS)
    string(REPLACE "=" ";" macro_and_target ${program})
    list(GET macro_and_target 0 macro)
    list(GET macro_and_target 1 target)
    target_compile_definitions(${name} PRIVATE ${macro}="$<TARGET_FILE:${target}>")
    add_dependencies(${name} ${target})
  endforeach()
  if(arg_DEFINES)
    target_compile_definitions(${name} PRIVATE ${arg_DEFINES})
  endif()
  if(arg_DEPENDS)
    add_dependencies(${name} ${arg_DEPENDS})
  endif()
  if(arg_PROPERTIES)
    gtest_discover_tests(${name} PROPERTIES ${arg_PROPERTIES})
  else()
    gtest_discover_tests(${name})
  endif()
endfunction()
