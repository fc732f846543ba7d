#!/usr/bin/env bash
# Builds the Debian package from a build directory, unpacks it into a scratch
# root (never into the system) and checks what it holds: the daemon, the tools,
# the notifier, the systemd unit (checked by systemd-analyze where it exists),
# the tmpfiles rule and the maintainer scripts.
#   bash tests/scripts/package.sh [BUILD_DIR]    (from the source root)
set -euo pipefail

build="$(cd "${1:-build}" && pwd)"
source_root="$(pwd)"
scratch="$(mktemp -d /tmp/quorpel-package-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

for tool in cpack dpkg-deb; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing"; exit 1; }
done

if ! (cd "$build" && cpack -G DEB -B "$scratch/out") >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log"
    echo "FAIL: cpack did not build the package"
    exit 1
fi
mapfile -t debs < <(find "$scratch/out" -maxdepth 1 -name 'quorpeld_*.deb')
if [ "${#debs[@]}" -ne 1 ]; then
    echo "FAIL: expected one quorpeld_*.deb, found ${#debs[@]}"
    exit 1
fi
deb="${debs[0]}"
echo "package: $(basename "$deb")"

[ "$(dpkg-deb -f "$deb" Package)" = quorpeld ] || fail "package name is not quorpeld"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no maintainer"
[ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "no description"
depends="$(dpkg-deb -f "$deb" Depends)"
echo "depends: $depends"
case "$depends" in
*libc6*libstdc++6* | *libstdc++6*libc6*) ;;
*) fail "Depends does not name libc6 and libstdc++6: $depends" ;;
esac

root="$scratch/root"
mkdir "$root"
dpkg -x "$deb" "$root"

executables=(usr/sbin/quorpeld)
for tool in quorpelctl blankinfo quorpeld-notify; do
    if [ -f "$source_root/tools/$tool.cpp" ]; then
        executables+=("usr/bin/$tool")
    fi
done
for file in "${executables[@]}"; do
    if [ -f "$root/$file" ] && [ -x "$root/$file" ]; then
        echo "ok: /$file"
    else
        fail "/$file is missing or not executable"
    fi
done
[ -x "$root/usr/bin/quorpeld-notify" ] || fail "the notifier is not packaged"

# The packaged programs run: the daemon's help request exits 1 after its
# entry and exit trace lines, the notifier's help exits 0.
set +e
help="$("$root/usr/sbin/quorpeld" -h 2>&1)"
status=$?
set -e
[ "$status" -eq 1 ] || fail "quorpeld -h exited $status"
case "$help" in *"Leave from function."*) ;; *) fail "quorpeld -h wrote no exit trace: $help" ;; esac
"$root/usr/bin/quorpeld-notify" -h >/dev/null || fail "quorpeld-notify -h failed"

unit="$root/usr/lib/systemd/system/quorpeld.service"
if [ -f "$unit" ]; then
    echo "ok: /usr/lib/systemd/system/quorpeld.service"
    grep -qx 'ExecStart=/usr/sbin/quorpeld .*' "$unit" || fail "ExecStart does not start /usr/sbin/quorpeld"
    grep -qx 'KillSignal=SIGINT' "$unit" || fail "the unit does not stop the daemon with SIGINT"
    grep -qx 'Restart=always' "$unit" || fail "the unit does not always restart"
    grep -q '^RestartSec=' "$unit" || fail "the unit restarts without a delay"
    if command -v systemd-analyze >/dev/null; then
        # Verify a copy whose ExecStart points into the scratch root, so that
        # the check that the program exists looks at the packaged one.
        mkdir "$scratch/verify"
        sed "s#^ExecStart=/usr/sbin/#ExecStart=$root/usr/sbin/#" "$unit" >"$scratch/verify/quorpeld.service"
        if systemd-analyze verify "$scratch/verify/quorpeld.service" >"$scratch/verify.log" 2>&1 &&
            [ ! -s "$scratch/verify.log" ]; then
            echo "ok: systemd-analyze verify"
        else
            cat "$scratch/verify.log"
            fail "systemd-analyze verify complains about the unit"
        fi
    else
        echo "skipped: systemd-analyze is not installed"
    fi
else
    fail "the systemd unit is missing"
fi

grep -qx 'x /tmp/quorpeld' "$root/usr/lib/tmpfiles.d/quorpeld.conf" 2>/dev/null ||
    fail "the tmpfiles rule for /tmp/quorpeld is missing"

dpkg-deb -e "$deb" "$scratch/control"
for script in postinst prerm postrm; do
    if [ -x "$scratch/control/$script" ] && sh -n "$scratch/control/$script"; then
        echo "ok: $script"
    else
        fail "maintainer script $script is missing or broken"
    fi
done

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "package checks passed"
