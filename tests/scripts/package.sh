#!/usr/bin/env bash
# Makes the Debian package from a build directory with scripts/package, the
# command the README gives, and checks it:
# - lintian finds no error and no warning;
# - unpacked into a scratch root: the daemon, the tools, the notifier, the
#   manual pages, copyright and changelog, the README and docs/ whose links
#   all resolve there, the systemd unit (verified by
#   systemd-analyze and rated by its offline security check, which must stay
#   at 1.5 or below), the example hook unit and udev rule (verified where the
#   tools can), the tmpfiles rule, the journald settings and catalog, and the
#   maintainer scripts (the kiosk's set-up they write: setup.sh);
# - the modules-load list for lp in the amd64 package, and none in the arm64
#   one (cross-built with scripts/package);
# - installed with dpkg (as root): the maintainer scripts make the system user
#   quorpeld, and the installed daemon, run as that user with the unit's
#   groups, serves a pseudo-terminal, prints to a file and takes a root
#   notifier's notices through the real /tmp/quorpeld. dpkg --purge removes
#   the package afterwards, and a user this test made is deleted again. In
#   between, a blank set package made by the installed quorpel-blankset is
#   installed: its postinst makes the set the one the daemon serves.
#   bash tests/scripts/package.sh [BUILD_DIR]    (from the source root)
set -euo pipefail

build="$(cd "${1:-build}" && pwd)"
source_root="$(pwd)"
scratch="$(mktemp -d /tmp/quorpel-package-XXXXXX)"
# Cleanup steps of the installation part, run before the scratch directory goes.
cleanups=()
cleanup() {
    local step
    for step in "${cleanups[@]}"; do
        eval "$step" || true
    done
    rm -rf "$scratch"
}
trap cleanup EXIT

. "$source_root/tests/support/checks.sh"

for tool in cpack dpkg-deb; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing"; exit 1; }
done

if ! scripts/package --build-dir "$build" --output "$scratch/out" >"$scratch/package.log" 2>&1; then
    cat "$scratch/package.log"
    echo "FAIL: scripts/package did not make the package"
    exit 1
fi
mapfile -t debs < <(find "$scratch/out" -maxdepth 1 -name 'quorpeld_*.deb')
deb="$(tail -n 1 "$scratch/package.log")"
if [ "${#debs[@]}" -ne 1 ] || [ "${debs[0]}" != "$deb" ]; then
    cat "$scratch/package.log"
    echo "FAIL: expected one quorpeld_*.deb, the one scripts/package names last; found ${#debs[@]}"
    exit 1
fi
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")"
[ "$(basename "$deb")" = "quorpeld_${version}_$(dpkg --print-architecture).deb" ] ||
    fail "the package is $(basename "$deb"), not quorpeld_${version}_$(dpkg --print-architecture).deb"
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
for tool in quorpelctl blankinfo quorpeld-notify quorpel-tally quorpel-blankset; do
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
        if systemd-analyze verify --man=no "$scratch/verify/quorpeld.service" >"$scratch/verify.log" 2>&1 &&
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
grep -qx 'd /run/quorpeld/metrics 0755 quorpeld quorpeld -' \
    "$root/usr/lib/tmpfiles.d/quorpeld.conf" 2>/dev/null ||
    fail "the tmpfiles rule for /run/quorpeld/metrics is missing"
# The list that loads the parallel printer driver lp at boot, in the package of
# each architecture whose Debian kernel has lp and in no other: this
# machine's is the package above, another's is cross-built by scripts/package
# in BUILD_DIR/package-ARCH (kept, so that the next run builds only what
# changed).
while read -r arch loads_lp; do
    arch_deb="$deb"
    if [ "$arch" != "$(dpkg --print-architecture)" ]; then
        if ! scripts/package "$arch" --build-dir "$build/package-$arch" --output "$scratch/out-$arch" \
            </dev/null >"$scratch/package-$arch.log" 2>&1; then
            cat "$scratch/package-$arch.log"
            fail "scripts/package $arch did not make the package"
            continue
        fi
        arch_deb="$(tail -n 1 "$scratch/package-$arch.log")"
    fi
    lists="$(dpkg-deb -c "$arch_deb" | grep -o '\./usr/lib/modules-load\.d/[^/]\+$' || true)"
    list="$(dpkg-deb --fsys-tarfile "$arch_deb" | tar -xO ./usr/lib/modules-load.d/quorpeld.conf 2>/dev/null || true)"
    if [ "$loads_lp" = yes ] && [ "$lists" = ./usr/lib/modules-load.d/quorpeld.conf ] &&
        grep -qx lp <<<"$list"; then
        echo "ok: $arch: /usr/lib/modules-load.d/quorpeld.conf loads lp"
    elif [ "$loads_lp" = no ] && [ -z "$lists" ]; then
        echo "ok: $arch: no modules-load.d entry"
    else
        fail "$arch: the package's modules-load.d entries are [${lists//$'\n'/ }], lp expected: $loads_lp"
    fi
done <<'EOF'
amd64 yes
arm64 no
EOF
# The journal records: journald keeps them on disk and syncs them within a
# second, and the catalog that explains them reads into a catalog database.
journald="$root/usr/lib/systemd/journald.conf.d/quorpeld.conf"
grep -qx 'Storage=persistent' "$journald" 2>/dev/null && grep -qx 'SyncIntervalSec=1s' "$journald" ||
    fail "the journald settings for the print records are missing"
catalog="$root/usr/lib/systemd/catalog/quorpeld.catalog"
if [ ! -f "$catalog" ]; then
    fail "the journal catalog is missing"
elif command -v journalctl >/dev/null; then
    mkdir -p "$scratch/catalog/usr/lib/systemd/catalog" "$scratch/catalog/var/lib/systemd/catalog"
    cp "$catalog" "$scratch/catalog/usr/lib/systemd/catalog/"
    journalctl --root="$scratch/catalog" --update-catalog >/dev/null 2>&1 || true
    entries="$(journalctl --root="$scratch/catalog" --list-catalog 2>/dev/null | grep -c ' quorpeld: ' || true)"
    # Every entry of the file reads into the database.
    written="$(grep -c '^-- [0-9a-f]\{32\}$' "$catalog" || true)"
    if [ "$entries" -eq "$written" ] && [ "$entries" -ge 6 ]; then
        echo "ok: /usr/lib/systemd/catalog/quorpeld.catalog"
    else
        fail "the journal catalog gives $entries entries, not the file's $written"
    fi
fi

# lintian: no error, no warning (information and pedantic tags are shown only).
if command -v lintian >/dev/null; then
    lintian --tag-display-limit 0 "$deb" >"$scratch/lintian.log" 2>&1 || true
    cat "$scratch/lintian.log"
    if grep -Eq '^[EW]: ' "$scratch/lintian.log"; then
        fail "lintian reports errors or warnings"
    else
        echo "ok: lintian"
    fi
else
    fail "lintian is not installed"
fi

# Manual pages, compressed, that a formatter reads without complaint.
for page in man8/quorpeld.8 man1/quorpelctl.1 man1/blankinfo.1 man1/quorpeld-notify.1 man1/quorpel-tally.1 \
    man1/quorpel-blankset.1 man1/quorpel-fleet.1; do
    file="$root/usr/share/man/$page.gz"
    if [ ! -f "$file" ]; then
        fail "manual page /usr/share/man/$page.gz is missing"
    elif command -v mandoc >/dev/null; then
        if lint="$(zcat "$file" | mandoc -T lint -W warning 2>&1)" && [ -z "$lint" ]; then
            echo "ok: /usr/share/man/$page.gz"
        else
            fail "mandoc finds faults in $page: $lint"
        fi
    elif MANWIDTH=80 man -l "$file" >/dev/null 2>"$scratch/man.log" && [ ! -s "$scratch/man.log" ]; then
        echo "ok: /usr/share/man/$page.gz (man -l)"
    else
        fail "man -l cannot format $page: $(cat "$scratch/man.log")"
    fi
done
grep -q '^License: Expat' "$root/usr/share/doc/quorpeld/copyright" 2>/dev/null ||
    fail "the copyright file is missing or names no licence"
zcat "$root/usr/share/doc/quorpeld/changelog.gz" 2>/dev/null |
    head -n 1 | grep -q "^quorpeld ($(dpkg-deb -f "$deb" Version)) " ||
    fail "the changelog is missing or does not start with this version"

# The README and docs/ as installed: each relative link (to docs/, to the
# manual pages' sources in man/, to a heading) resolves inside the package's
# documentation directory, and the page quorpel-blankset(1) names is there.
doc="$root/usr/share/doc/quorpeld"
if links="$(python3 -B "$source_root/tests/docs/links.py" "$doc" 2>&1)"; then
    echo "ok: /usr/share/doc/quorpeld: $links"
else
    fail "the installed README and docs/ have links that lead nowhere: $links"
fi
grep -q '^# ' "$doc/making-blanks.md" 2>/dev/null ||
    fail "/usr/share/doc/quorpeld/making-blanks.md (quorpel-blankset(1)) is missing"

# The offline security rating of the installed unit.
if [ -f "$unit" ] && command -v systemd-analyze >/dev/null; then
    systemd-analyze security --offline=true "$unit" >"$scratch/security.log" 2>&1 || true
    exposure="$(sed -n 's/.*Overall exposure level for quorpeld.service: \([0-9.]*\).*/\1/p' \
        "$scratch/security.log")"
    if [ -z "$exposure" ]; then
        cat "$scratch/security.log"
        fail "systemd-analyze security gave no rating"
    elif awk -v e="$exposure" 'BEGIN { exit !(e <= 1.5) }'; then
        echo "ok: systemd-analyze security: $exposure"
    else
        grep '✗' "$scratch/security.log" || true
        fail "systemd-analyze security rates the unit $exposure, above 1.5"
    fi
fi

# The notifier's example hooks.
examples="$root/usr/share/doc/quorpeld/examples"
for file in quorpeld-medium.service 90-quorpeld.rules quorpeld-fsck.conf; do
    [ -f "$examples/$file" ] || fail "example $file is missing"
done
if [ -f "$examples/quorpeld-medium.service" ] && command -v systemd-analyze >/dev/null; then
    # The unit follows a mount unit that exists on a kiosk only: give it one.
    mkdir -p "$scratch/hooks"
    sed "s#/usr/bin/#$root/usr/bin/#g" "$examples/quorpeld-medium.service" \
        >"$scratch/hooks/quorpeld-medium.service"
    printf '[Mount]\nWhat=tmpfs\nWhere=/mnt/storage\nType=tmpfs\n' >"$scratch/hooks/mnt-storage.mount"
    cp "$scratch/verify/quorpeld.service" "$scratch/hooks/" 2>/dev/null || true
    if systemd-analyze verify --man=no "$scratch/hooks/quorpeld-medium.service" \
        >"$scratch/hooks.log" 2>&1 && [ ! -s "$scratch/hooks.log" ]; then
        echo "ok: systemd-analyze verify quorpeld-medium.service"
    else
        cat "$scratch/hooks.log"
        fail "systemd-analyze verify complains about the example unit"
    fi
fi
if [ -f "$examples/90-quorpeld.rules" ]; then
    if udevadm verify --help >/dev/null 2>&1; then
        if udevadm verify "$examples/90-quorpeld.rules"; then
            echo "ok: udevadm verify 90-quorpeld.rules"
        else
            fail "udevadm verify complains about the example rule"
        fi
    else
        echo "skipped: this udevadm has no verify command"
    fi
fi

dpkg-deb -e "$deb" "$scratch/control"
for script in config postinst prerm postrm; do
    if [ -x "$scratch/control/$script" ] && sh -n "$scratch/control/$script"; then
        echo "ok: $script"
    else
        fail "maintainer script $script is missing or broken"
    fi
done

# Installed for real, run as its own user.
install_and_run() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "skipped: installing the package needs root"
        return 0
    fi
    if dpkg-query -W -f='${Status}' quorpeld 2>/dev/null | grep -q 'installed'; then
        fail "quorpeld is installed on this machine already; this test will not replace it"
        return 0
    fi
    if [ -e /tmp/quorpeld ]; then
        fail "/tmp/quorpeld exists: a quorpeld runs already (or a killed one left it)"
        return 0
    fi
    for tool in setpriv socat gs getent; do
        command -v "$tool" >/dev/null || { fail "$tool is missing"; return 0; }
    done
    local had_user=0
    getent passwd quorpeld >/dev/null && had_user=1
    cleanups+=("dpkg --purge quorpeld >/dev/null 2>&1")
    if [ "$had_user" -eq 0 ]; then
        cleanups+=("getent passwd quorpeld >/dev/null && userdel quorpeld")
        cleanups+=("getent group quorpeld >/dev/null && groupdel quorpeld")
    fi
    # The kiosk's set-up by the package is tested in a chroot (setup.sh): here
    # the daemon runs by hand, so the package sets nothing up and starts
    # nothing on this machine.
    cleanups+=("echo PURGE | debconf-communicate quorpeld >/dev/null 2>&1")
    echo 'quorpeld quorpeld/blanks select manual' | debconf-set-selections
    if ! dpkg -i "$deb" >"$scratch/dpkg.log" 2>&1; then
        cat "$scratch/dpkg.log"
        fail "dpkg -i failed"
        return 0
    fi
    echo "ok: dpkg -i"
    # systemd's dpkg trigger has read the catalog: journalctl -x explains a
    # print record with it.
    local explained=""
    if [ -x /lib/systemd/systemd-journal-remote ]; then
        printf '%s\n' __REALTIME_TIMESTAMP=1772323200000000 __MONOTONIC_TIMESTAMP=1000 \
            _BOOT_ID=0123456789abcdef0123456789abcdef _MACHINE_ID=0123456789abcdef0123456789abcdef \
            MESSAGE_ID=1c18747b69064251b89c1175789b6175 'MESSAGE=Printed blank_001.prn.' \
            QUORPEL_NUMBER=1 QUORPEL_BLANK=blank_001.prn QUORPEL_RESULT=printed \
            QUORPEL_PRINTER=/dev/lp0 '' >"$scratch/record.export"
        /lib/systemd/systemd-journal-remote --output="$scratch/record.journal" - \
            <"$scratch/record.export" >/dev/null 2>&1 || true
        explained="$(journalctl -x --no-pager --file="$scratch/record.journal" 2>&1 || true)"
        case "$explained" in
        *"A print request of the kiosk controller: printed"*"blank number 1"*)
            echo "ok: journalctl -x explains a print record" ;;
        *) fail "journalctl -x does not explain a print record: $explained" ;;
        esac
    else
        echo "skipped: journalctl -x (systemd-journal-remote is not installed)"
    fi
    local entry
    entry="$(getent passwd quorpeld || true)"
    if [ -z "$entry" ]; then
        fail "the package did not make the user quorpeld"
        return 0
    fi
    local uid shell
    uid="$(echo "$entry" | cut -d: -f3)"
    shell="$(echo "$entry" | cut -d: -f7)"
    [ "$uid" -lt 1000 ] || fail "quorpeld is not a system user (uid $uid)"
    case "$shell" in */nologin | */false) ;; *) fail "quorpeld can log in (shell $shell)" ;; esac
    echo "ok: system user quorpeld (uid $uid)"
    # The metrics directory, made at installation by the tmpfiles rule.
    if [ "$(stat -c '%U:%G %a' /run/quorpeld/metrics 2>/dev/null)" = "quorpeld:quorpeld 755" ]; then
        echo "ok: /run/quorpeld/metrics"
    else
        fail "the installation did not make /run/quorpeld/metrics for quorpeld"
    fi

    # A kiosk in the scratch directory: a serial line that only dialout may
    # open, a printer file that only lp may write, a blank directory of the
    # user's own.
    local kiosk="$scratch/kiosk"
    mkdir -p "$kiosk/blanks"
    chmod 755 "$scratch" "$kiosk"
    printf '%%!PS\n/Helvetica findfont 20 scalefont setfont\n1 1 2 { 72 700 moveto (Form page) show showpage } for\n' \
        >"$kiosk/form.ps"
    gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pxlmono -sOutputFile="$kiosk/blanks/blank_001.prn" \
        "$kiosk/form.ps" || { fail "Ghostscript made no blank"; return 0; }
    chown -R quorpeld:quorpeld "$kiosk/blanks"
    : >"$kiosk/printer"
    chown root:lp "$kiosk/printer"
    chmod 660 "$kiosk/printer"
    socat pty,raw,echo=0,link="$kiosk/controller" pty,raw,echo=0,link="$kiosk/line" \
        2>"$scratch/socat.log" &
    local socat_pid=$!
    cleanups+=("kill $socat_pid")
    local waited=0
    while [ ! -e "$kiosk/line" ] || [ ! -e "$kiosk/controller" ]; do
        sleep 0.1
        waited=$((waited + 1))
        [ "$waited" -lt 100 ] || { fail "socat made no line"; return 0; }
    done
    local line
    line="$(readlink -f "$kiosk/line")"
    chown root:dialout "$line"
    chmod 660 "$line"

    setpriv --reuid=quorpeld --regid=quorpeld --groups=dialout,lp --inh-caps=-all \
        --bounding-set=-all --no-new-privs \
        /usr/sbin/quorpeld -c "$line" -p "$kiosk/printer" -s "$kiosk/blanks" \
        --metrics=/run/quorpeld/metrics/quorpeld.prom >"$scratch/daemon.log" 2>&1 &
    daemon_pid=$!
    cleanups+=('[ -z "$daemon_pid" ] || { kill -INT "$daemon_pid"; sleep 1; kill -KILL "$daemon_pid"; }')
    waited=0
    until grep -q 'of controller has been opened' "$scratch/daemon.log"; do
        if ! kill -0 "$daemon_pid" 2>/dev/null || [ "$waited" -ge 300 ]; then
            cat "$scratch/daemon.log"
            fail "the daemon did not start as user quorpeld"
            return 0
        fi
        sleep 0.1
        waited=$((waited + 1))
    done
    echo "ok: the installed daemon started as user quorpeld"
    [ "$(stat -c %U /tmp/quorpeld)" = quorpeld ] || fail "/tmp/quorpeld does not belong to quorpeld"
    [ "$(stat -c %U "$kiosk/blanks/blanksInfo.txt" 2>/dev/null)" = quorpeld ] ||
        fail "the user could not write blanksInfo.txt"

    local ctl=(/usr/bin/quorpelctl -c "$kiosk/controller" -t 5000)
    expect() {
        local what="$1" expected="$2" answer
        shift 2
        answer="$("$@" 2>&1 || true)"
        if [ "$answer" = "$expected" ]; then
            echo "ok: $what: $answer"
        else
            fail "$what: $answer, expected $expected"
        fi
    }
    expect "pages of blank 1" 2 "${ctl[@]}" pages 1
    expect "print blank 1" 0 "${ctl[@]}" print 1
    cmp -s "$kiosk/blanks/blank_001.prn" "$kiosk/printer" || fail "the printer file does not hold the blank"
    expect "root notifier: umount" 0 sh -c '/usr/bin/quorpeld-notify umount; echo $?'
    expect "pages of blank 1, unmounted" 0 "${ctl[@]}" pages 1
    expect "root notifier: mount" 0 sh -c '/usr/bin/quorpeld-notify mount; echo $?'
    expect "pages of blank 1, mounted again" 2 "${ctl[@]}" pages 1

    kill -INT "$daemon_pid"
    local status=0
    wait "$daemon_pid" || status=$?
    daemon_pid=""
    [ "$status" -eq 0 ] || fail "the daemon exited $status after SIGINT"
    [ ! -e /tmp/quorpeld ] || fail "the daemon left /tmp/quorpeld behind"
    if grep -E '^(EMERG|ALERT|CRIT|ERR) ' "$scratch/daemon.log" | grep -v 'Error wait descriptor of file'; then
        fail "the daemon logged errors as user quorpeld"
    fi

    # The metrics of that print, as the user wrote them.
    if grep -qx 'quorpeld_prints_total{result="printed"} 1' /run/quorpeld/metrics/quorpeld.prom 2>/dev/null &&
        [ "$(stat -c %U /run/quorpeld/metrics/quorpeld.prom)" = quorpeld ]; then
        echo "ok: /run/quorpeld/metrics/quorpeld.prom"
    else
        fail "the daemon did not keep its metrics in /run/quorpeld/metrics/quorpeld.prom"
    fi

    install_blank_set "$kiosk/blanks"

    if dpkg --purge quorpeld >"$scratch/purge.log" 2>&1; then
        echo "ok: dpkg --purge"
    else
        cat "$scratch/purge.log"
        fail "dpkg --purge failed"
    fi
    [ ! -e /usr/sbin/quorpeld ] || fail "the daemon is still installed after the purge"
    [ ! -e /run/quorpeld ] || fail "the purge left /run/quorpeld behind"
}
# A blank set package made by the installed quorpel-blankset from the blanks
# in $1: its postinst applies the set as root with the check as the user
# quorpeld, and the link the daemon serves names the set.
install_blank_set() {
    if [ -e /var/lib/quorpeld ]; then
        echo "skipped: blank set package (/var/lib/quorpeld exists)"
        return 0
    fi
    cleanups=("dpkg --purge quorpel-blanks-check >/dev/null 2>&1" "${cleanups[@]}")
    cleanups+=("rm -rf /var/lib/quorpeld")
    local set="$scratch/set-package"
    mkdir -p "$set"
    if ! /usr/bin/quorpel-blankset build "$1" --name check --version 1.0 --output "$set" \
        >"$scratch/set.log" 2>&1 ||
        ! dpkg -i "$set/quorpel-blanks-check_1.0_all.deb" >>"$scratch/set.log" 2>&1; then
        cat "$scratch/set.log"
        fail "the blank set package was not built or installed"
        return 0
    fi
    echo "ok: dpkg -i quorpel-blanks-check"
    [ "$(readlink /var/lib/quorpeld/blanks)" = sets/check_1.0 ] ||
        fail "the set link does not name sets/check_1.0"
    [ "$(stat -c %U /var/lib/quorpeld/sets/check_1.0)" = quorpeld ] ||
        fail "the set directory is not the user quorpeld's"
    /usr/bin/quorpel-blankset status | grep -qx 'live: check 1.0, 1 blanks' ||
        fail "quorpel-blankset status does not name the set"
    dpkg --purge quorpel-blanks-check >/dev/null 2>&1 || fail "dpkg --purge quorpel-blanks-check failed"
    rm -rf /var/lib/quorpeld
}

daemon_pid=""
install_and_run

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "package checks passed"
