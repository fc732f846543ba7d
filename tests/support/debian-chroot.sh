# shellcheck shell=bash
# Sourced by the tests that install the package in a Debian 12 chroot made
# with mmdebstrap, as an image builder does.

# quorpel_build_deb BUILD_DIR OUT_DIR: quorpeld's package from the build
# directory (cpack), its path printed; the cpack log in OUT_DIR.log on failure.
quorpel_build_deb() {
    (cd "$1" && cpack -G DEB -B "$2") >"$2.log" 2>&1 || {
        cat "$2.log"
        echo "FAIL: cpack did not build the package" >&2
        return 1
    }
    find "$2" -maxdepth 1 -name 'quorpeld_*.deb' | head -n 1
}

# quorpel_apt_sources: this machine's Debian sources, which the chroot's
# packages come from.
quorpel_apt_sources() {
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        echo /etc/apt/sources.list.d/debian.sources
    else
        echo /etc/apt/sources.list
    fi
}
