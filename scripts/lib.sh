# Shared by the scripts: installs what a command needs when it is missing.
# Source it; it defines ensure_packages.

# Debian packages that building, running and testing need.
QUORPEL_BUILD_PACKAGES="cmake ninja-build g++ libboost-dev pkg-config libsystemd-dev"
# The benchmarks also render a real manual: the multi-page PDF that
# libtasn1-doc ships as /usr/share/doc/libtasn1-doc/libtasn1.pdf. The tally's
# benchmark and tests write journal files with systemd-journal-remote. The
# collector's load test sets up its network namespace's loopback with ip and
# counts connections with ss (iproute2).
QUORPEL_BENCH_PACKAGES="libbenchmark-dev ghostscript socat libtasn1-doc systemd-journal-remote"
QUORPEL_TEST_PACKAGES="googletest libgtest-dev libfuse3-dev ghostscript cppcheck clang-format clang libclang-rt-14-dev libbenchmark-dev e2fsprogs socat lintian mandoc udev adduser systemd-journal-remote mmdebstrap debian-archive-keyring python3 iproute2"

# The system test (scripts/system-test): a Debian guest built with mmdebstrap
# and booted under qemu, a vfat stick made with mtools, blanks by Ghostscript.
QUORPEL_SYSTEM_PACKAGES="qemu-system-x86 qemu-utils mmdebstrap e2fsprogs dosfstools mtools ghostscript python3 dpkg-dev debian-archive-keyring"
# The kiosk's disk images (tools/quorpel-fleet-image, scripts/image-test): the
# root by mmdebstrap (arm64's through qemu-user-static and binfmt_misc), the
# partitions by sgdisk, mkfs.vfat and mtools, systemd-boot from the image's own
# packages; booted through OVMF and AAVMF.
QUORPEL_IMAGE_PACKAGES="mmdebstrap arch-test debian-archive-keyring qemu-user-static binfmt-support gdisk dosfstools mtools e2fsprogs qemu-system-x86 qemu-system-arm qemu-utils ovmf qemu-efi-aarch64 ghostscript python3 dpkg-dev"
# The fleet's owner side in the system test and the rule tests: the blank
# sets' signed repository (reprepro, gpg), the health checks (Prometheus with
# promtool, Alertmanager), the collector's TLS front (nginx's stream module) and its
# certificates (openssl), the tally page in a real browser (chromium),
# quorpel-fleet's kiosk seeds (mtools) and their checks (python3-yaml, curl).
# The collector's load test (bench/collector-load) makes its kiosks'
# certificates with python3-cryptography.
QUORPEL_FLEET_PACKAGES="reprepro gnupg openssl nginx-light libnginx-mod-stream prometheus prometheus-alertmanager chromium mtools python3-yaml curl python3-cryptography"

# Cross-building for ARM boards (scripts/cross ARCH): the build machine's
# tools, then cross_packages ARCH for the target's compiler and libraries.
QUORPEL_CROSS_PACKAGES="cmake ninja-build libboost-dev g++ qemu-user pkg-config file ghostscript socat e2fsprogs dpkg-dev lintian"

# Prints the GNU triplet of a Debian architecture the project is cross-built
# for (arm64, armhf); fails for any other.
cross_triplet() {
    case "$1" in
    arm64) echo aarch64-linux-gnu ;;
    armhf) echo arm-linux-gnueabihf ;;
    *) return 1 ;;
    esac
}

# Prints the packages that build the daemon and the tools for the target
# ARCH: its cross compiler, and its run-time and libraries from the multiarch
# archive (which needs the architecture added to dpkg first: see
# ensure_architecture). scripts/package needs these.
cross_build_packages() {
    local triplet
    triplet="$(cross_triplet "$1")" || return 1
    echo "g++-$triplet libsystemd-dev:$1 libc6:$1 libstdc++6:$1"
}

# Prints the packages of the target ARCH that scripts/cross needs: those that
# build, and the target's GoogleTest for the tests.
cross_packages() {
    local build
    build="$(cross_build_packages "$1")" || return 1
    echo "$build googletest libgtest-dev:$1"
}

# Lets dpkg and apt install packages of a foreign architecture ARCH.
ensure_architecture() {
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
    fi
    if [ "$(dpkg --print-architecture)" != "$1" ] &&
        ! dpkg --print-foreign-architectures | grep -qx "$1"; then
        echo "Adding the architecture $1 to dpkg"
        $sudo dpkg --add-architecture "$1"
        $sudo apt-get update -qq </dev/null
    fi
}

ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    if [ "${#missing[@]}" -eq 0 ]; then
        return 0
    fi
    echo "Installing: ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
    fi
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq </dev/null
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
}

# Configures and builds one build directory: build_tree DIR [CMAKE OPTIONS...]
# A directory configured before keeps the generator it was made with (cmake
# refuses to switch generators in place); a new one gets Ninja.
build_tree() {
    local dir="$1"
    shift
    local generator=(-G Ninja)
    if [ -f "$dir/CMakeCache.txt" ]; then
        generator=()
    fi
    cmake -S . -B "$dir" "${generator[@]}" "$@" >/dev/null
    cmake --build "$dir"
}
