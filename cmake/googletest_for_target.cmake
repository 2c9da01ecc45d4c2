# GoogleTest built for the target from Debian's sources (package googletest),
# since the target's libgtest-dev cannot always be installed beside this
# machine's packages. Gives the same targets as find_package(GTest):
# GTest::gtest, GTest::gtest_main, GTest::gmock, GTest::gmock_main.
set(GLOW_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build for the target")
if(NOT EXISTS ${GLOW_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${GLOW_GOOGLETEST_SOURCE} (Debian package googletest)")
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
# GoogleTest's own code is not ours to hold to our warning flags.
add_subdirectory(${GLOW_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
foreach(_glow_gtest_target gtest gtest_main gmock gmock_main)
  target_compile_options(${_glow_gtest_target} PRIVATE -w)
  if(NOT TARGET GTest::${_glow_gtest_target})
    add_library(GTest::${_glow_gtest_target} ALIAS ${_glow_gtest_target})
  endif()
endforeach()
