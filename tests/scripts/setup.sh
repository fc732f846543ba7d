#!/usr/bin/env bash
# The package sets a kiosk up from its debconf answers in a chroot without
# systemd or udev, as an image builder (mmdebstrap) installs it for a fleet:
# - preseeded answers: the daemon's drop-in, the stick's mount unit (after its
#   check), the check's drop-in, the udev rule and the medium unit are written
#   with them, and the daemon is enabled; nothing is asked;
# - dpkg-reconfigure with the same answers changes nothing; with a new answer
#   it rewrites what nobody changed and keeps an administrator's change, with
#   the package's version beside it; "sets" drops the stick's files;
# - an answer that would reach a command line or a rule is refused and leaves
#   the set-up as it was;
# - every unit, the rule and the medium unit name the mount as systemd does
#   for mount points and labels with "-", "_", "." and deep paths (verified
#   by systemd-analyze);
# - a refused answer preseeded for the installation is mended as its message
#   says (debconf-set-selections, dpkg --configure -a);
# - a plain installation (no answers) gets the defaults; a kiosk set up by hand
#   before is left alone; a purge leaves /etc and /var/lib as they were, and
#   removes the empty mount points it made, not those that were there.
#   bash tests/scripts/setup.sh [BUILD_DIR]        (as root, from the source root)
set -euo pipefail

if [ "${1:-}" = --in ]; then
    # The checks, run by mmdebstrap's customize hook: ROOT is the chroot.
    root="$2"
    deb="/tmp/$(basename "$3")"
    failures=0
    fail() {
        echo "FAIL: $*"
        failures=$((failures + 1))
    }
    ok() { echo "ok: $*"; }
    in_root() { chroot "$root" env DEBIAN_FRONTEND=noninteractive "$@"; }
    preseed() { printf '%s\n' "$@" | in_root debconf-set-selections; }
    # file PATH: the chroot's file.
    file() { cat "$root$1" 2>/dev/null || true; }
    # The set-up's files as they stand: each with its checksum.
    state() {
        (cd "$root" && find etc/systemd etc/udev var/lib/quorpeld -type f -print0 2>/dev/null |
            sort -z | xargs -0r md5sum)
    }
    # Every path below /etc and /var/lib, for the purge's comparison.
    paths() {
        (cd "$root" && find etc var/lib -path var/lib/dpkg -prune -o -path var/lib/apt -prune -o \
            -path var/lib/systemd/deb-systemd-helper-masked -prune -o -print | sort)
    }
    # reconfigure: dpkg-reconfigure with the answers as they stand, its
    # output in /tmp/reconfigure.log; reconfigured WHAT: one that must work.
    reconfigure() { in_root dpkg-reconfigure quorpeld </dev/null >"$root/tmp/reconfigure.log" 2>&1; }
    reconfigured() { reconfigure || { cat "$root/tmp/reconfigure.log"; fail "$1"; }; }
    # verify_stick MOUNT: systemd reads what was written, the mount unit
    # MOUNT and the medium unit: its offline check of the units, here on
    # this machine's systemd with the chroot's programs and unit.
    verify_stick() {
        command -v systemd-analyze >/dev/null || return 0
        local verify="$root/tmp/verify" unit
        rm -rf "$verify"
        mkdir -p "$verify"
        for unit in "/etc/systemd/system/$1" /etc/systemd/system/quorpeld-medium.service \
            /usr/lib/systemd/system/quorpeld.service; do
            sed "s#=/usr/#=$root/usr/#" "$root$unit" >"$verify/${unit##*/}"
        done
        if systemd-analyze verify --man=no "$verify/$1" "$verify/quorpeld-medium.service" \
            >"$root/tmp/verify.log" 2>&1 && [ ! -s "$root/tmp/verify.log" ]; then
            ok "systemd-analyze verify the stick's units ($1)"
        else
            cat "$root/tmp/verify.log"
            fail "systemd-analyze complains about the stick's units ($1)"
        fi
    }
    expect_line() { # expect_line WHAT PATH LINE
        if grep -qxF -- "$3" "$root$2"; then ok "$1"; else fail "$1: $2 lacks \"$3\":"; file "$2"; fi
    }

    dropin=/etc/systemd/system/quorpeld.service.d/debconf.conf
    before="$(paths)"

    # A fleet's image: every answer preseeded, none the default.
    preseed 'quorpeld quorpeld/blanks select stick' \
        'quorpeld quorpeld/controller string /dev/ttyUSB0' \
        'quorpeld quorpeld/printer string /dev/usb/lp0' \
        'quorpeld quorpeld/label string FORMS-1' \
        'quorpeld quorpeld/mount-point string /media/forms' \
        'quorpeld quorpeld/metrics boolean false'
    if in_root apt-get install -y -q "$deb" </dev/null >"$root/tmp/install.log" 2>&1; then
        ok "installed with preseeded answers, in a chroot without systemd"
    else
        cat "$root/tmp/install.log"
        fail "the installation failed"
    fi
    check='systemd-fsck@dev-disk-by\x2dlabel-FORMS\x2d1.service'
    mount=/etc/systemd/system/media-forms.mount
    expect_line "the daemon's options" "$dropin" \
        'ExecStart=/usr/sbin/quorpeld --controller=/dev/ttyUSB0 --printer=/dev/usb/lp0 --sources=/media/forms/blanks'
    expect_line "the daemon may write the stick" "$dropin" 'ReadWritePaths=-/media/forms'
    expect_line "the stick's mount" "$mount" 'What=/dev/disk/by-label/FORMS-1'
    expect_line "the stick's mount point" "$mount" 'Where=/media/forms'
    expect_line "the mount waits for the check" "$mount" "Requires=$check"
    expect_line "the mount comes after the check" "$mount" "After=$check"
    expect_line "the mount tells the daemon" "$mount" 'Wants=quorpeld-medium.service'
    expect_line "the mount has the user's ids" "$mount" 'Options=uid=quorpeld,gid=quorpeld,umask=022,nofail'
    grep -q 'fsck.fat -n' "$root/etc/systemd/system/$check.d/quorpeld.conf" 2>/dev/null &&
        ok "the check's drop-in" || fail "no drop-in for $check"
    expect_line "the udev rule mounts the stick at plug" /etc/udev/rules.d/90-quorpeld.rules \
        'ACTION!="remove", SUBSYSTEM=="block", ENV{ID_FS_LABEL}=="FORMS-1", ENV{SYSTEMD_WANTS}+="media-forms.mount"'
    expect_line "the udev rule tells the daemon at pull" /etc/udev/rules.d/90-quorpeld.rules \
        'ACTION=="remove", SUBSYSTEM=="block", ENV{ID_FS_LABEL}=="FORMS-1", RUN+="/usr/bin/quorpeld-notify umount"'
    expect_line "the medium unit follows the mount" /etc/systemd/system/quorpeld-medium.service \
        'BindsTo=media-forms.mount'
    [ -L "$root/etc/systemd/system/multi-user.target.wants/quorpeld.service" ] &&
        ok "the daemon is enabled" || fail "the daemon is not enabled"
    [ -f "$root/etc/fstab" ] && grep -q FORMS "$root/etc/fstab" && fail "the set-up wrote into /etc/fstab"
    [ -d "$root/media/forms" ] && ok "the mount point is made" || fail "no mount point"
    verify_stick media-forms.mount

    # Mount points and labels whose names hold escapes: each file names the
    # mount unit exactly as systemd does (systemd-escape, where this machine
    # has it), and systemd's offline check finds every unit the others name.
    # The udev rule names it the same (udev and systemd keep the backslash of
    # SYSTEMD_WANTS=, which the system test plugs for real). A directory that
    # was there is used as it is; the purge below removes only the empty ones
    # the package made.
    mkdir -p "$root/srv/existing-dir"
    while read -r where label name check; do
        preseed "quorpeld quorpeld/mount-point string $where" "quorpeld quorpeld/label string $label"
        reconfigured "dpkg-reconfigure with the mount point $where failed"
        if command -v systemd-escape >/dev/null; then
            [ "$(systemd-escape --path --suffix=mount "$where")" = "$name" ] &&
                [ "$(systemd-escape --path --template=systemd-fsck@.service "/dev/disk/by-label/$label")" = "$check" ] ||
                fail "systemd-escape names $where and $label otherwise than $name and $check"
        fi
        expect_line "$where: the mount unit $name" "/etc/systemd/system/$name" "Where=$where"
        expect_line "$where: the mount waits for $check" "/etc/systemd/system/$name" "Requires=$check"
        [ -f "$root/etc/systemd/system/$check.d/quorpeld.conf" ] && ok "$label: the check's drop-in" ||
            fail "$label: no drop-in for $check"
        mounts="$(cd "$root/etc/systemd/system" && ls -- *.mount)"
        [ "$mounts" = "$name" ] && ok "$where: the one mount unit" || fail "$where: mount units $mounts"
        for line in "BindsTo=$name" "After=$name quorpeld.service" "WantedBy=$name"; do
            expect_line "$where: the medium unit's $line" /etc/systemd/system/quorpeld-medium.service "$line"
        done
        expect_line "$where: the udev rule wants the mount" /etc/udev/rules.d/90-quorpeld.rules \
            "ACTION!=\"remove\", SUBSYSTEM==\"block\", ENV{ID_FS_LABEL}==\"$label\", ENV{SYSTEMD_WANTS}+=\"$name\""
        expect_line "$where: the daemon's blanks" "$dropin" \
            "ExecStart=/usr/sbin/quorpeld --controller=/dev/ttyUSB0 --printer=/dev/usb/lp0 --sources=$where/blanks"
        expect_line "$where: the daemon may write it" "$dropin" "ReadWritePaths=-$where"
        [ -d "$root$where" ] && ok "$where is made" || fail "$where is not made"
        verify_stick "$name"
    done <<'ANSWERS'
/media/kiosk-forms FORMS-1 media-kiosk\x2dforms.mount systemd-fsck@dev-disk-by\x2dlabel-FORMS\x2d1.service
/srv/kiosk_forms FORMS_2-ABC srv-kiosk_forms.mount systemd-fsck@dev-disk-by\x2dlabel-FORMS_2\x2dABC.service
/mnt/forms.usb-1 forms mnt-forms.usb\x2d1.mount systemd-fsck@dev-disk-by\x2dlabel-forms.service
/srv/kiosk/forms/usb-1 B-L-A-N-K-S srv-kiosk-forms-usb\x2d1.mount systemd-fsck@dev-disk-by\x2dlabel-B\x2dL\x2dA\x2dN\x2dK\x2dS.service
/srv/existing-dir BLANKS srv-existing\x2ddir.mount systemd-fsck@dev-disk-by\x2dlabel-BLANKS.service
ANSWERS
    echo "the site's file" >"$root/mnt/forms.usb-1/kept"
    preseed 'quorpeld quorpeld/mount-point string /media/forms' 'quorpeld quorpeld/label string FORMS-1'
    reconfigured "dpkg-reconfigure back to /media/forms failed"

    # The same answers again: nothing changes.
    written="$(state)"
    reconfigured "dpkg-reconfigure failed"
    [ "$(state)" = "$written" ] && ok "dpkg-reconfigure with the same answers changes nothing" ||
        fail "dpkg-reconfigure with the same answers changed: $(diff <(echo "$written") <(state))"

    # An administrator's change to the rule stays; a new answer reaches the
    # files nobody changed.
    echo '# the site: also this' >>"$root/etc/udev/rules.d/90-quorpeld.rules"
    preseed 'quorpeld quorpeld/printer string /dev/lp1' 'quorpeld quorpeld/label string FORMS2'
    reconfigured "dpkg-reconfigure with new answers failed"
    expect_line "the new printer in the options" "$dropin" \
        'ExecStart=/usr/sbin/quorpeld --controller=/dev/ttyUSB0 --printer=/dev/lp1 --sources=/media/forms/blanks'
    expect_line "the changed rule is kept" /etc/udev/rules.d/90-quorpeld.rules '# the site: also this'
    grep -q 'FORMS2' "$root/etc/udev/rules.d/90-quorpeld.rules.quorpeld-dist" 2>/dev/null &&
        ok "the package's new rule beside it" || fail "no 90-quorpeld.rules.quorpeld-dist"
    grep -q '90-quorpeld.rules has been changed here and is kept' "$root/tmp/reconfigure.log" &&
        ok "the kept rule is named" || fail "nothing says that the rule was kept"
    expect_line "the new label in the mount" "$mount" 'What=/dev/disk/by-label/FORMS2'
    [ ! -e "$root/etc/systemd/system/$check.d" ] && \
        [ -f "$root/etc/systemd/system/systemd-fsck@dev-disk-by\\x2dlabel-FORMS2.service.d/quorpeld.conf" ] &&
        ok "the check's drop-in moved to the new label" || fail "the check's drop-in did not follow the label"

    # A bad answer is refused and changes nothing.
    written="$(state)"
    for bad in '/dev/ttyS1 --sources=/etc' '/dev/ttyS1;reboot' '/dev/tty%n' '/etc/shadow' \
        '/dev/../etc/shadow'; do
        preseed "quorpeld quorpeld/controller string $bad"
        if reconfigure; then
            fail "the controller \"$bad\" was taken"
        elif grep -q 'is refused: A device is .*, then run dpkg-reconfigure quorpeld\.' "$root/tmp/reconfigure.log" &&
            [ "$(state)" = "$written" ]; then
            ok "the controller \"$bad\" is refused, the set-up unchanged"
        else
            cat "$root/tmp/reconfigure.log"
            fail "the controller \"$bad\": no refusal, or the set-up changed"
        fi
    done
    # Each with the other answers good: the refusal names its question.
    for bad in 'mount-point /etc' 'mount-point /mnt/../etc' 'mount-point /media/a+b' 'label BL"ANKS' \
        'label FORMS-123456'; do
        preseed 'quorpeld quorpeld/controller string /dev/ttyUSB0' \
            'quorpeld quorpeld/mount-point string /media/forms' 'quorpeld quorpeld/label string FORMS2' \
            "quorpeld quorpeld/${bad%% *} string ${bad#* }"
        if ! reconfigure && grep -q "to quorpeld/${bad%% *} is refused" "$root/tmp/reconfigure.log" &&
            [ "$(state)" = "$written" ]; then
            ok "the answer $bad is refused"
        else
            cat "$root/tmp/reconfigure.log"
            fail "the answer $bad was taken, or refused for another question"
        fi
    done
    preseed 'quorpeld quorpeld/mount-point string /media/forms' 'quorpeld quorpeld/label string FORMS2'

    # Blank sets: no stick, no stick files, but the changed rule.
    preseed 'quorpeld quorpeld/blanks select sets' 'quorpeld quorpeld/metrics boolean true'
    reconfigured "dpkg-reconfigure to sets failed"
    expect_line "a set kiosk's options" "$dropin" \
        'ExecStart=/usr/sbin/quorpeld --controller=/dev/ttyUSB0 --printer=/dev/lp1 --sources=/var/lib/quorpeld/blanks --metrics=/run/quorpeld/metrics/quorpeld.prom'
    left="$(cd "$root/etc/systemd/system" && ls -d media-forms.mount quorpeld-medium.service systemd-fsck@* 2>/dev/null || true)"
    [ -z "$left" ] && ok "a set kiosk has no stick mount, check or medium unit" || fail "left for sets: $left"
    [ -f "$root/etc/udev/rules.d/90-quorpeld.rules" ] && ok "the changed rule is still kept" ||
        fail "the administrator's rule was removed"

    # Purge: every file of the set-up and the answers go.
    in_root apt-get purge -y -q quorpeld </dev/null >"$root/tmp/purge.log" 2>&1 ||
        { cat "$root/tmp/purge.log"; fail "the purge failed"; }
    after="$(paths)"
    gone="$(diff <(echo "$before") <(echo "$after") | grep '^[<>]' |
        grep -vE ' (etc/(passwd|group|shadow|gshadow|subuid|subgid)-?|etc/systemd|etc/systemd/system|var/lib/systemd(/.*)?|etc/udev|etc/udev/rules\.d|var/cache.*|media/forms)$' || true)"
    [ -z "$gone" ] && ok "the purge leaves /etc and /var/lib as they were" || fail "after the purge: $gone"
    [ -z "$(in_root debconf-show quorpeld 2>/dev/null)" ] && ok "the purge forgets the answers" ||
        fail "answers left: $(in_root debconf-show quorpeld)"

    # The purge removed the mount points the package made, but one that held
    # a file, and left the one that was there before.
    left="$(cd "$root" && ls -d media/forms media/kiosk-forms srv/kiosk_forms srv/kiosk 2>/dev/null || true)"
    [ -z "$left" ] && ok "the purge removes the empty mount points it made" ||
        fail "the purge left the mount points $left"
    [ -f "$root/mnt/forms.usb-1/kept" ] && ok "the purge keeps a mount point that holds a file" ||
        fail "the purge removed a mount point that held a file"
    [ -d "$root/srv/existing-dir" ] && [ -d "$root/media" ] &&
        ok "the purge keeps the directories that were there before" ||
        fail "the purge removed a directory it had not made"

    # A refused answer preseeded for the installation leaves the package
    # half-configured (dpkg-reconfigure refuses such a package); a good
    # answer and dpkg --configure -a, as the refusal says, set it up.
    preseed 'quorpeld quorpeld/controller string /dev/ttyS1;reboot'
    if in_root apt-get install -y -q "$deb" </dev/null >"$root/tmp/install.log" 2>&1; then
        fail "an installation with the controller /dev/ttyS1;reboot succeeded"
    elif grep -q 'is refused: .*quorpeld quorpeld/controller string .*, then run dpkg --configure -a\.' \
        "$root/tmp/install.log" &&
        [ "$(in_root dpkg-query -W -f='${Status}' quorpeld)" = "install ok half-configured" ]; then
        ok "a refused preseeded answer stops the installation and says how to mend it"
    else
        cat "$root/tmp/install.log"
        fail "a refused preseeded answer: no refusal naming dpkg --configure -a, or not half-configured: $(in_root dpkg-query -W -f='${Status}' quorpeld)"
    fi
    reconfigure && fail "dpkg-reconfigure took the half-configured package"
    grep -q 'is broken or not fully installed' "$root/tmp/reconfigure.log" &&
        ok "dpkg-reconfigure refuses the half-configured package" ||
        { cat "$root/tmp/reconfigure.log"; fail "dpkg-reconfigure did not refuse as the kiosk page says"; }
    preseed 'quorpeld quorpeld/controller string /dev/ttyUSB1'
    if in_root dpkg --configure -a </dev/null >"$root/tmp/configure.log" 2>&1 &&
        [ "$(in_root dpkg-query -W -f='${Status}' quorpeld)" = "install ok installed" ]; then
        ok "a good answer and dpkg --configure -a set the package up"
    else
        cat "$root/tmp/configure.log"
        fail "dpkg --configure -a with a good answer failed"
    fi
    expect_line "the mended answer in the options" "$dropin" \
        'ExecStart=/usr/sbin/quorpeld --controller=/dev/ttyUSB1 --printer=/dev/lp0 --sources=/mnt/storage/blanks --metrics=/run/quorpeld/metrics/quorpeld.prom'
    in_root apt-get purge -y -q quorpeld </dev/null >"$root/tmp/purge.log" 2>&1 ||
        { cat "$root/tmp/purge.log"; fail "the purge after the mended installation failed"; }

    # A plain installation: the defaults, nothing asked.
    in_root apt-get install -y -q "$deb" </dev/null >"$root/tmp/install.log" 2>&1 ||
        { cat "$root/tmp/install.log"; fail "the plain installation failed"; }
    expect_line "the default options" "$dropin" \
        'ExecStart=/usr/sbin/quorpeld --controller=/dev/ttyS1 --printer=/dev/lp0 --sources=/mnt/storage/blanks --metrics=/run/quorpeld/metrics/quorpeld.prom'
    expect_line "the default stick" /etc/systemd/system/mnt-storage.mount 'What=/dev/disk/by-label/BLANKS'
    grep -q ReadWritePaths "$root$dropin" && fail "a ReadWritePaths= for the default mount point"

    # Asked at a terminal (debconf's plain text frontend, answers on its
    # input): a refused answer is asked again, with the reason.
    printf '%s\n' 1 '/dev/tty S1' /dev/ttyS3 /dev/lp0 FORMS '/media/x y' /media/forms no |
        chroot "$root" env DEBIAN_FRONTEND=teletype dpkg-reconfigure quorpeld >"$root/tmp/asked.log" 2>&1 ||
        { cat "$root/tmp/asked.log"; fail "dpkg-reconfigure at a terminal failed"; }
    grep -q 'Invalid answer: /dev/tty S1' "$root/tmp/asked.log" &&
        grep -q 'Invalid answer: /media/x y' "$root/tmp/asked.log" &&
        ok "a refused answer at the terminal is named and asked again" ||
        { cat "$root/tmp/asked.log"; fail "no refusal at the terminal"; }
    expect_line "the answers given at the terminal" "$dropin" \
        'ExecStart=/usr/sbin/quorpeld --controller=/dev/ttyS3 --printer=/dev/lp0 --sources=/media/forms/blanks'
    expect_line "the label given at the terminal" /etc/systemd/system/media-forms.mount 'What=/dev/disk/by-label/FORMS'
    in_root apt-get purge -y -q quorpeld </dev/null >/dev/null 2>&1 || fail "the second purge failed"
    [ ! -e "$root/mnt/storage" ] && [ ! -e "$root/media/forms" ] && [ -d "$root/mnt" ] &&
        ok "the purge removes /mnt/storage and /media/forms, which it made" ||
        fail "the purge left /mnt/storage or /media/forms, or removed /mnt"

    # A kiosk set up by hand before: the package writes nothing of its own.
    mkdir -p "$root/etc/udev/rules.d"
    echo '# the site own rule' >"$root/etc/udev/rules.d/90-quorpeld.rules"
    in_root apt-get install -y -q "$deb" </dev/null >"$root/tmp/install.log" 2>&1 ||
        { cat "$root/tmp/install.log"; fail "the installation beside a set-up by hand failed"; }
    [ ! -e "$root$dropin" ] && [ ! -e "$root/etc/systemd/system/mnt-storage.mount" ] &&
        [ "$(file /etc/udev/rules.d/90-quorpeld.rules)" = "# the site own rule" ] &&
        ok "a set-up by hand is left alone" || fail "the package wrote beside a set-up by hand"

    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed"
        exit 1
    fi
    echo "the set-up passed"
    exit 0
fi

build="$(cd "${1:-build}" && pwd)"
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: the chroot needs root"
    exit 0
fi
for tool in cpack mmdebstrap; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing"; exit 1; }
done
scratch="$(mktemp -d /tmp/quorpel-setup-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
. "$(dirname "$(realpath "$0")")/../support/debian-chroot.sh"
deb="$(quorpel_build_deb "$build" "$scratch/out")"
sources="$(quorpel_apt_sources)"
# The image builder's chroot: Debian's essential and required packages, no
# systemd, no udev. The result is not kept.
mmdebstrap --mode=root --variant=minbase --quiet bookworm /dev/null "$sources" \
    --customize-hook="copy-in $deb /tmp" \
    --customize-hook="bash $(realpath "$0") --in \"\$1\" $deb"
