# What the MIPS toolchain files share: GLOW_TARGET_TRIPLE names Debian's cross
# compiler, GLOW_TARGET_QEMU the qemu-user program that runs its output here.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mips)

set(CMAKE_C_COMPILER ${GLOW_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${GLOW_TARGET_TRIPLE}-g++)

# Libraries and headers of the target only; programs (python3, iconv) of this machine.
set(CMAKE_FIND_ROOT_PATH /usr/${GLOW_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest, gtest_discover_tests and add_test(COMMAND <target>) start the target's
# programs through this; -L lets qemu find the cross glibc's loader and libraries.
set(CMAKE_CROSSCOMPILING_EMULATOR ${GLOW_TARGET_QEMU};-L;/usr/${GLOW_TARGET_TRIPLE})
