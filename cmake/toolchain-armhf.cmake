# Cross build for 32-bit ARM boards (Debian armhf: ARMv7, hard float) with
# Debian's cross compiler (package g++-arm-linux-gnueabihf):
#
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake
set(QUORPEL_CROSS_TRIPLET arm-linux-gnueabihf)
set(QUORPEL_CROSS_PROCESSOR arm)
set(QUORPEL_CROSS_QEMU qemu-arm)
set(QUORPEL_CROSS_DEB_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/CrossToolchain.cmake)
