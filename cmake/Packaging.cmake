# Installation rules and the Debian package.
#
#   cmake --install build [--prefix /usr]     daemon, tools, systemd unit
#   cd build && cpack -G DEB                   quorpeld_<version>_<arch>.deb
#
# The daemon goes to sbin, the tools to bin, the unit to lib/systemd/system,
# the rule that keeps /tmp/quorpeld from being aged out to lib/tmpfiles.d and,
# where the architecture's Debian kernel has the parallel printer driver, the
# list that loads it at boot to lib/modules-load.d, all under the install
# prefix (/usr in the package). The
# journal catalog of the daemon's records goes to lib/systemd/catalog (the
# systemd package's trigger rebuilds the catalog database when it changes) and
# the journald settings that keep those records through a power cut to
# lib/systemd/journald.conf.d.
include(GNUInstallDirs)

install(TARGETS quorpeld RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
foreach(tool quorpelctl blankinfo quorpeld-notify quorpel-tally quorpel-blankset)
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
# Of the package's architectures, Debian's amd64 kernel alone has the parallel
# printer driver lp: its arm64 and armhf kernels are built without it
# (CONFIG_PRINTER is not set), and a board's printer is on USB, whose usblp
# udev loads. There the list would only make systemd-modules-load fail at
# every boot. The architecture is the cross build's (cmake/toolchain-ARCH.cmake)
# or this machine's, as cpack names it.
if(DEFINED QUORPEL_CROSS_DEB_ARCH)
  set(QUORPEL_DEB_ARCH ${QUORPEL_CROSS_DEB_ARCH})
else()
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE QUORPEL_DEB_ARCH
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(QUORPEL_DEB_ARCH STREQUAL "amd64")
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/deploy/quorpeld.modules-load
          DESTINATION lib/modules-load.d RENAME quorpeld.conf)
endif()
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/deploy/quorpeld.catalog DESTINATION lib/systemd/catalog)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/deploy/quorpeld-journald.conf
        DESTINATION lib/systemd/journald.conf.d RENAME quorpeld.conf)

# The package's maintainer, also named in its changelog:
#   cmake -B build -DQUORPEL_MAINTAINER="Jane Doe <jane@kiosk-vendor.example>"
set(QUORPEL_MAINTAINER "quorpeld developers <quorpeld@quorpeld.example.org>"
    CACHE STRING "Name and mail address of the Debian package's maintainer")

# Manual pages and the changelog are installed compressed, as Debian has them:
# gzip -9n leaves no name or time stamp in the file, so builds are repeatable.
set(QUORPEL_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorpeld)
set(quorpel_generated_dir ${CMAKE_BINARY_DIR}/packaging)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/deploy/debian/changelog.in
               ${quorpel_generated_dir}/changelog @ONLY)
set(quorpel_compressed)
set(quorpel_man_pages quorpeld.8 quorpelctl.1 blankinfo.1 quorpeld-notify.1 quorpel-tally.1
                      quorpel-blankset.1 quorpel-fleet.1)
foreach(page ${quorpel_man_pages})
  string(REGEX REPLACE "^.*\\.([0-9])$" "\\1" section ${page})
  add_custom_command(
    OUTPUT ${quorpel_generated_dir}/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/man/${page}
            ${quorpel_generated_dir}/${page}
    COMMAND gzip -9nf ${quorpel_generated_dir}/${page}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/man/${page}
    VERBATIM)
  list(APPEND quorpel_compressed ${quorpel_generated_dir}/${page}.gz)
  install(FILES ${quorpel_generated_dir}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_command(
  OUTPUT ${quorpel_generated_dir}/changelog.gz
  COMMAND gzip -9nkf ${quorpel_generated_dir}/changelog
  DEPENDS ${quorpel_generated_dir}/changelog
  VERBATIM)
list(APPEND quorpel_compressed ${quorpel_generated_dir}/changelog.gz)
add_custom_target(quorpel_packaging_files ALL DEPENDS ${quorpel_compressed})

install(FILES ${quorpel_generated_dir}/changelog.gz ${CMAKE_CURRENT_SOURCE_DIR}/deploy/debian/copyright
        DESTINATION ${QUORPEL_DOC_DIR})
# The README and docs/ as they stand in the source, with the manual pages'
# sources beside them, so that their relative links (docs/kiosk.md,
# ../man/quorpeld.8) lead to the same pages here; uncompressed, else the
# links would name no file. making-blanks.md, which quorpel-blankset(1) names,
# is the page under docs/.
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/README.md DESTINATION ${QUORPEL_DOC_DIR})
file(GLOB quorpel_doc_pages CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/docs/*.md)
install(FILES ${quorpel_doc_pages} DESTINATION ${QUORPEL_DOC_DIR}/docs)
list(TRANSFORM quorpel_man_pages PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/man/ OUTPUT_VARIABLE quorpel_man_sources)
install(FILES ${quorpel_man_sources} DESTINATION ${QUORPEL_DOC_DIR}/man)
file(CREATE_LINK docs/making-blanks.md ${quorpel_generated_dir}/making-blanks.md SYMBOLIC)
install(FILES ${quorpel_generated_dir}/making-blanks.md DESTINATION ${QUORPEL_DOC_DIR})
# The notifier's hooks: a unit that follows the medium's mount and a udev rule;
# and the drop-in that checks the medium again after its repair at mount.
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/deploy/quorpeld-medium.service
              ${CMAKE_CURRENT_SOURCE_DIR}/deploy/90-quorpeld.rules
              ${CMAKE_CURRENT_SOURCE_DIR}/deploy/quorpeld-fsck.conf
        DESTINATION ${QUORPEL_DOC_DIR}/examples)
# The same three are what the postinst fills in for the kiosk's stick (from
# here: an image may leave out /usr/share/doc).
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/deploy/quorpeld-medium.service
              ${CMAKE_CURRENT_SOURCE_DIR}/deploy/90-quorpeld.rules
              ${CMAKE_CURRENT_SOURCE_DIR}/deploy/quorpeld-fsck.conf
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/quorpeld/setup)
# The fleet's owner side: alerts for Prometheus, and the example files of the
# collector's TLS terminator, the kiosks' upload and node_exporter, Prometheus
# and Alertmanager (each says where it goes).
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/deploy/prometheus/quorpeld-alerts.yml
        DESTINATION ${QUORPEL_DOC_DIR}/examples/prometheus)
file(GLOB quorpel_fleet_examples CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/deploy/fleet/*)
install(FILES ${quorpel_fleet_examples} DESTINATION ${QUORPEL_DOC_DIR}/examples/fleet)
# The collector's retention, which quorpel-collector-retention.service runs.
install(PROGRAMS ${CMAKE_CURRENT_SOURCE_DIR}/tools/quorpel-collector-retention
        DESTINATION lib/quorpeld)
# The kiosk's whole disk, which quorpel-fleet image runs.
install(PROGRAMS ${CMAKE_CURRENT_SOURCE_DIR}/tools/quorpel-fleet-image DESTINATION lib/quorpeld)
# quorpel-fleet, the owner's tool, writes the fleet's files from the same
# examples and its own templates, under share/quorpeld (not share/doc, which an
# image may leave out); the fleet package takes the package's copyright.
install(PROGRAMS ${CMAKE_CURRENT_SOURCE_DIR}/tools/quorpel-fleet DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${quorpel_fleet_examples} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/quorpeld/fleet)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/deploy/prometheus/quorpeld-alerts.yml
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/quorpeld/prometheus)
# The fleet package's maintainer scripts are whole scripts, executable.
file(GLOB quorpel_fleet_templates CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/deploy/fleet-tool/*)
set(quorpel_fleet_scripts)
foreach(script postinst prerm postrm)
  list(REMOVE_ITEM quorpel_fleet_templates ${CMAKE_CURRENT_SOURCE_DIR}/deploy/fleet-tool/${script})
  list(APPEND quorpel_fleet_scripts ${CMAKE_CURRENT_SOURCE_DIR}/deploy/fleet-tool/${script})
endforeach()
install(FILES ${quorpel_fleet_templates} ${CMAKE_CURRENT_SOURCE_DIR}/deploy/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/quorpeld/fleet-tool)
install(PROGRAMS ${quorpel_fleet_scripts} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/quorpeld/fleet-tool)

set(CPACK_PACKAGE_NAME quorpeld)
set(CPACK_PACKAGE_VENDOR "quorpeld developers")
set(CPACK_PACKAGE_CONTACT "${QUORPEL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "kiosk daemon that prints stored forms for a controller board")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "quorpeld answers a kiosk controller board on a serial line: page and sheet\n"
    "counts of stored PCL XL forms, printing them byte for byte to the printer\n"
    "device, and printer status. quorpeld-notify tells it when the removable\n"
    "medium with the forms comes and goes, quorpelctl talks to it like a\n"
    "controller board, blankinfo shows what it counts, quorpel-tally sums\n"
    "the print records that it sends to the journal, for one kiosk or a fleet,\n"
    "and quorpel-fleet keeps a fleet's CA, collector, Prometheus, repository\n"
    "and kiosk seeds on the owner's machine.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
# The kiosk's set-up: debconf asks (config, templates) and the postinst
# writes; both hold the same checks of the answers, and the postinst the
# bookkeeping of the files it writes.
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/deploy/debian/checks.sh QUORPEL_SETUP_CHECKS)
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/deploy/debian/setup-files.sh QUORPEL_SETUP_FILES)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_SOURCE_DIR}/deploy/debian/checks.sh
             ${CMAKE_CURRENT_SOURCE_DIR}/deploy/debian/setup-files.sh)
foreach(script config postinst)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/deploy/debian/${script}.in
                 ${quorpel_generated_dir}/debian/${script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${quorpel_generated_dir}/debian/config
    ${CMAKE_CURRENT_SOURCE_DIR}/deploy/debian/templates
    ${quorpel_generated_dir}/debian/postinst
    ${CMAKE_CURRENT_SOURCE_DIR}/deploy/debian/prerm
    ${CMAKE_CURRENT_SOURCE_DIR}/deploy/debian/postrm)
# The package needs adduser for its system user, dosfstools for the check of
# the FAT medium at every mount (fsck.fat) and debconf for its set-up; the
# run-time libraries are added to this below.
set(quorpel_depends "adduser, dosfstools, debconf (>= 0.5) | debconf-2.0")
# quorpel-blankset make runs Ghostscript on the publisher's machine, and
# quorpel-fleet the owner's tools there (dpkg-deb comes with dpkg); a kiosk
# needs none.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ghostscript, openssl, gnupg, mtools, reprepro")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)

# The run-time libraries are found by dpkg-shlibdeps where it exists; otherwise
# name them by hand (the C and C++ run-time and libsystemd of Debian 12).
find_program(QUORPEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QUORPEL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${quorpel_depends}")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "${quorpel_depends}, libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1 (>= 3.0), libsystemd0")
endif()

include(CPack)
