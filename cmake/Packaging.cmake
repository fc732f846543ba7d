# Installation rules and the Debian package.
#
#   cmake --install build [--prefix /usr]     daemon, tools, systemd unit
#   cd build && cpack -G DEB                   quorpeld_<version>_<arch>.deb
#
# The daemon goes to sbin, the tools to bin, the unit to lib/systemd/system and
# the rule that keeps /tmp/quorpeld from being aged out to lib/tmpfiles.d, all
# under the install prefix (/usr in the package).
include(GNUInstallDirs)

install(TARGETS quorpeld RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
foreach(tool quorpelctl blankinfo quorpeld-notify)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# The unit names the daemon by its full path, which is known only when the
# install runs (cpack installs under /usr, cmake --install under the prefix).
install(CODE "
  set(QUORPEL_UNIT_SOURCE \"${CMAKE_CURRENT_SOURCE_DIR}/deploy/quorpeld.service\")
  set(QUORPEL_SBINDIR \"${CMAKE_INSTALL_SBINDIR}\")
")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/InstallUnit.cmake)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/deploy/quorpeld.tmpfiles
        DESTINATION lib/tmpfiles.d RENAME quorpeld.conf)

set(CPACK_PACKAGE_NAME quorpeld)
set(CPACK_PACKAGE_VENDOR "quorpeld developers")
set(CPACK_PACKAGE_CONTACT "quorpeld developers <quorpeld@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "kiosk daemon that prints stored forms for a controller board")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "quorpeld answers a kiosk controller board on a serial line: page and sheet counts\n"
    "of stored PCL XL forms, printing them byte for byte to the printer device, and\n"
    "printer status. quorpeld-notify tells it when the removable medium with the forms\n"
    "comes and goes, quorpelctl talks to it like a controller board, and blankinfo\n"
    "shows what it counts.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_SOURCE_DIR}/deploy/debian/postinst
    ${CMAKE_CURRENT_SOURCE_DIR}/deploy/debian/prerm
    ${CMAKE_CURRENT_SOURCE_DIR}/deploy/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)

# The run-time libraries are found by dpkg-shlibdeps where it exists; otherwise
# name them by hand (the C and C++ run-time of Debian 12).
find_program(QUORPEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QUORPEL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1 (>= 3.0)")
endif()

include(CPack)
