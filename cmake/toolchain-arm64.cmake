# Cross build for 64-bit ARM boards (Debian arm64) with Debian's cross
# compiler (package g++-aarch64-linux-gnu):
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-arm64.cmake
set(QUORPEL_CROSS_TRIPLET aarch64-linux-gnu)
set(QUORPEL_CROSS_PROCESSOR aarch64)
set(QUORPEL_CROSS_QEMU qemu-aarch64)
set(QUORPEL_CROSS_DEB_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/CrossToolchain.cmake)
