# Cross build for 64-bit ARM boards (Debian arm64) with Debian's cross
# compiler (package g++-aarch64-linux-gnu):
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-arm64.cmake
#
# The target's libraries (GoogleTest, libsystemd) come from its multiarch
# packages (libgtest-dev:arm64, ...) in /usr/lib/aarch64-linux-gnu; Boost is
# header-only and shared with the build machine. scripts/cross arm64 installs
# all of it, builds, runs the tests under qemu and makes the package.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# ctest and GoogleTest's test discovery start the target's programs through
# user-mode qemu, with the target's run-time from its multiarch packages
# (libc6:arm64, libstdc++6:arm64). The older C library in the cross compiler's
# own tree (/usr/aarch64-linux-gnu) crashes in the child of a fork under qemu, so it
# is not used to run anything.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /)

# Libraries and CMake packages are the target's (the triplet above makes CMake
# look in /usr/lib/aarch64-linux-gnu); programs (Ghostscript, pkg-config) are the
# build machine's. pkg-config reads only the target's .pc files and the
# architecture-independent ones.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The Debian package is made for the target's architecture.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
