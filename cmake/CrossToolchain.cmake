# What the cross builds for ARM boards share; cmake/toolchain-ARCH.cmake sets
# QUORPEL_CROSS_TRIPLET, QUORPEL_CROSS_PROCESSOR, QUORPEL_CROSS_QEMU and
# QUORPEL_CROSS_DEB_ARCH, then includes this file. The target's libraries
# (GoogleTest, libsystemd) come from its multiarch packages (libgtest-dev:ARCH,
# ...) in /usr/lib/TRIPLET; Boost is header-only and shared with the build
# machine. scripts/cross ARCH installs all of it, builds, runs the tests under
# qemu and makes the package.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${QUORPEL_CROSS_PROCESSOR})
set(CMAKE_LIBRARY_ARCHITECTURE ${QUORPEL_CROSS_TRIPLET})
set(CMAKE_C_COMPILER ${QUORPEL_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QUORPEL_CROSS_TRIPLET}-g++)

# ctest and GoogleTest's test discovery start the target's programs through
# user-mode qemu, with the target's run-time from its multiarch packages
# (libc6:ARCH, libstdc++6:ARCH). The older C library in the cross compiler's
# own tree (/usr/TRIPLET) crashes in the child of a fork under qemu, so it is
# not used to run anything.
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORPEL_CROSS_QEMU} -L /)

# Libraries and CMake packages are the target's (the triplet above makes CMake
# look in /usr/lib/TRIPLET); programs (Ghostscript, pkg-config) are the build
# machine's. pkg-config reads only the target's .pc files and the
# architecture-independent ones.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${QUORPEL_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The Debian package is made for the target's architecture.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${QUORPEL_CROSS_DEB_ARCH})
