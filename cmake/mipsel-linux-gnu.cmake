# Toolchain for the unit's processor: little-endian MIPS, o32, Linux, with
# Debian's cross compilers (g++-mipsel-linux-gnu). ctest runs the target's
# programs under qemu-user, with the cross libraries as their root.
#
#   cmake -S . -B build-mipsel --toolchain cmake/mipsel-linux-gnu.cmake
set(GLOW_TARGET_TRIPLE mipsel-linux-gnu)
set(GLOW_TARGET_QEMU qemu-mipsel-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
