# Toolchain for big-endian MIPS, o32, Linux (g++-mips-linux-gnu): not the
# unit's byte order, built and tested to show that nothing depends on it.
#
#   cmake -S . -B build-mips --toolchain cmake/mips-linux-gnu.cmake
set(GLOW_TARGET_TRIPLE mips-linux-gnu)
set(GLOW_TARGET_QEMU qemu-mips-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
