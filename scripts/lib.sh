# Shared by the scripts: installs what a command needs when it is missing.
# Source it; it defines ensure_packages.

# Debian packages that building, running and testing need.
QUORPEL_BUILD_PACKAGES="cmake ninja-build g++ libboost-dev pkg-config libsystemd-dev"
# The benchmarks also render a real manual: the multi-page PDF that
# libtasn1-doc ships as /usr/share/doc/libtasn1-doc/libtasn1.pdf.
QUORPEL_BENCH_PACKAGES="libbenchmark-dev ghostscript socat libtasn1-doc"
QUORPEL_TEST_PACKAGES="googletest libgtest-dev ghostscript cppcheck clang-format clang libclang-rt-14-dev libbenchmark-dev e2fsprogs socat lintian mandoc udev adduser"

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
