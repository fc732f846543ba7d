# Cross build for 32-bit ARM boards (Debian armhf: ARMv7, hard float) with
# Debian's cross compiler (package g++-arm-linux-gnueabihf):
#
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake
#
# The target's libraries (GoogleTest, libsystemd) come from its multiarch
# packages (libgtest-dev:armhf, ...) in /usr/lib/arm-linux-gnueabihf; Boost is
# header-only and shared with the build machine. scripts/cross armhf installs
# all of it, builds, runs the tests under qemu and makes the package.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

# ctest and GoogleTest's test discovery start the target's programs through
# user-mode qemu, with the target's run-time from its multiarch packages
# (libc6:armhf, libstdc++6:armhf). The older C library in the cross compiler's
# own tree (/usr/arm-linux-gnueabihf) crashes in the child of a fork under qemu, so it
# is not used to run anything.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /)

# Libraries and CMake packages are the target's (the triplet above makes CMake
# look in /usr/lib/arm-linux-gnueabihf); programs (Ghostscript, pkg-config)
# are the build machine's. pkg-config reads only the target's .pc files and the
# architecture-independent ones.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The Debian package is made for the target's architecture.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
