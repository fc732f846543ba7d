# Install step: writes the systemd unit with the daemon's installed path.
# Expects QUORPEL_UNIT_SOURCE and QUORPEL_SBINDIR (set by Packaging.cmake).
file(READ "${QUORPEL_UNIT_SOURCE}" unit)
string(REPLACE "ExecStart=/usr/sbin/quorpeld "
               "ExecStart=${CMAKE_INSTALL_PREFIX}/${QUORPEL_SBINDIR}/quorpeld " unit "${unit}")
set(unit_dir "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
file(MAKE_DIRECTORY "${unit_dir}")
message(STATUS "Installing: ${unit_dir}/quorpeld.service")
file(WRITE "${unit_dir}/quorpeld.service" "${unit}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${unit_dir}/quorpeld.service")
