#!/bin/sh
# printer-states.sh: puts the CUSE test printer (quorpel-test-lp) under the
# installed quorpeld, inside the system test's guest, and lets the host steer
# the printer and read what reached it. Run as root in the guest, with the
# quorpeld package installed and its unit running under systemd (its
# controller on a line driven from outside). The host then only sends
# controller frames and compares what this script prints.
#
#   printer-states.sh setup           modprobe cuse; start quorpel-test-lp as
#                                     the transient unit quorpel-test-lp
#                                     (device /dev/$DEVNAME, state in
#                                     $STATEDIR, ready and accepting); add the
#                                     drop-in that points quorpeld's --printer
#                                     at it with DeviceAllow=/dev/$DEVNAME rw;
#                                     restart quorpeld and wait until it runs
#   printer-states.sh state NAME      ready | paper-out | offline | error |
#                                     cannot-report | io-error: a state of the
#                                     device's own table (quorpel-test-lp
#                                     --states lists it with what each state
#                                     answers; this script only names them)
#   printer-states.sh status BYTE     any status byte ("0x18")
#   printer-states.sh mode MODE       accept | hold (writes answered EAGAIN) |
#                                     eio (a write fails in the middle of a
#                                     print), from the same table
#   printer-states.sh states          the device's table of states and modes
#   printer-states.sh device-id TEXT  the IEEE 1284 device ID, or none
#   printer-states.sh received        what the printer accepted so far, raw
#   printer-states.sh received-size   its size in bytes
#   printer-states.sh clear           forgets what it accepted
#   printer-states.sh pid             quorpeld's main process
#   printer-states.sh cpu             quorpeld's processor time so far (user +
#                                     system, from /proc/PID/stat), in seconds;
#                                     read it before and after a window
#   printer-states.sh log [SINCE]     quorpeld's journal lines (journalctl
#                                     --since SINCE, e.g. "-2min"), message only
#   printer-states.sh teardown        removes the drop-in, stops the device and
#                                     restarts quorpeld with its own printer
#
# Environment: DEVNAME (default quorpel-lp0), STATEDIR (default
# /run/quorpel-test-lp), QUORPEL_TEST_LP (the program; default: beside this
# script, then on PATH), UNIT (default quorpeld).
#
# The device is new at each setup and may get another device number, which
# DeviceAllow= resolves when the unit starts: run setup again (not only the
# device) after the device program was restarted.
set -eu

DEVNAME="${DEVNAME:-quorpel-lp0}"
STATEDIR="${STATEDIR:-/run/quorpel-test-lp}"
UNIT="${UNIT:-quorpeld}"
DEVICE_UNIT=quorpel-test-lp
DROPIN_DIR="/etc/systemd/system/$UNIT.service.d"
# Drop-ins apply in the order of their names, and the last ExecStart= wins: the
# name sorts after any the kiosk's own set-up gives (such as kiosk.conf).
DROPIN="$DROPIN_DIR/zz-test-printer.conf"

fail() {
    echo "printer-states.sh: $*" >&2
    exit 1
}

program() {
    if [ -n "${QUORPEL_TEST_LP:-}" ]; then
        echo "$QUORPEL_TEST_LP"
    elif [ -x "$(dirname "$0")/quorpel-test-lp" ]; then
        echo "$(cd "$(dirname "$0")" && pwd)/quorpel-test-lp"
    else
        command -v quorpel-test-lp || fail "quorpel-test-lp not found (set QUORPEL_TEST_LP)"
    fi
}

put() { # put FILE TEXT: replaces STATEDIR/FILE at once (the device reads it anew)
    printf '%s\n' "$2" >"$STATEDIR/.$1.new"
    mv -f "$STATEDIR/.$1.new" "$STATEDIR/$1"
}

main_pid() {
    pid="$(systemctl show -p MainPID --value "$UNIT")"
    [ -n "$pid" ] && [ "$pid" != 0 ] || fail "$UNIT is not running"
    echo "$pid"
}

# The unit's ExecStart command line with --printer pointing at the device; the
# other options (the controller line, the blank directory) are kept as they are.
exec_line() {
    line="$(systemctl cat "$UNIT" | sed -n 's/^ExecStart=\(..*\)$/\1/p' | tail -n 1)"
    [ -n "$line" ] || fail "no ExecStart= in $UNIT"
    line="$(printf '%s\n' "$line" | sed -E 's# (--printer[= ]|-p ?)[^ ]+##g')"
    echo "$line --printer=/dev/$DEVNAME"
}

setup() {
    modprobe cuse 2>/dev/null || true
    [ -e /dev/cuse ] || fail "no /dev/cuse: the kernel has no CUSE"
    lp="$(program)"
    systemctl stop "$DEVICE_UNIT" 2>/dev/null || true
    systemctl reset-failed "$DEVICE_UNIT" 2>/dev/null || true
    rm -f "$DROPIN"
    mkdir -p "$STATEDIR"
    rm -f "$STATEDIR/received" "$STATEDIR/device-id"
    put status 0x18
    put mode accept
    systemd-run --quiet --unit="$DEVICE_UNIT" --collect "$lp" "$DEVNAME" "$STATEDIR"
    tries=0
    until [ -c "/dev/$DEVNAME" ]; do
        tries=$((tries + 1))
        [ "$tries" -le 100 ] || fail "/dev/$DEVNAME did not appear (journalctl -u $DEVICE_UNIT)"
        sleep 0.1
    done
    # The daemon runs as its own user in group lp.
    chgrp lp "/dev/$DEVNAME"
    chmod 0660 "/dev/$DEVNAME"
    mkdir -p "$DROPIN_DIR"
    cat >"$DROPIN" <<EOF
# Test only (printer-states.sh): the CUSE test printer as quorpeld's printer.
[Service]
ExecStart=
ExecStart=$(exec_line)
DeviceAllow=/dev/$DEVNAME rw
EOF
    systemctl daemon-reload
    systemctl restart "$UNIT"
    tries=0
    until systemctl is-active --quiet "$UNIT"; do
        tries=$((tries + 1))
        [ "$tries" -le 300 ] || fail "$UNIT did not start (journalctl -u $UNIT)"
        sleep 0.1
    done
    echo "printer /dev/$DEVNAME, state in $STATEDIR, $UNIT pid $(main_pid)"
}

teardown() {
    rm -f "$DROPIN"
    rmdir "$DROPIN_DIR" 2>/dev/null || true
    systemctl stop "$DEVICE_UNIT" 2>/dev/null || true
    systemctl daemon-reload
    systemctl restart "$UNIT" || true
}

cpu() {
    pid="$(main_pid)"
    # Fields after the command name in parentheses (which may hold blanks):
    # utime and stime are the 14th and 15th fields of the whole line.
    stat="$(sed 's/^.*) //' "/proc/$pid/stat")"
    set -- $stat
    shift 11
    ticks=$(($1 + $2))
    hz="$(getconf CLK_TCK)"
    awk -v t="$ticks" -v hz="$hz" 'BEGIN { printf "%.2f\n", t / hz }'
}

[ $# -ge 1 ] || fail "usage: printer-states.sh setup|state|status|mode|states|device-id|received|received-size|clear|pid|cpu|log|teardown"
command="$1"
shift
case "$command" in
setup) setup ;;
teardown) teardown ;;
state | mode)
    # The names come from the device's table; status and mode files hold them.
    file=status
    [ "$command" = state ] || file=mode
    table="$("$(program)" --states)"
    printf '%s\n' "$table" | grep -q "^$command ${1:-} " ||
        printf '%s\n' "$table" | grep -qx "$command ${1:-}" ||
        fail "$command: one of $(printf '%s\n' "$table" | sed -n "s/^$command \([^ ]*\).*/\1/p" | tr '\n' ' ')"
    put "$file" "$1"
    ;;
states) "$(program)" --states ;;
status) put status "${1:?status BYTE}" ;;
device-id)
    if [ "${1:-}" = none ]; then rm -f "$STATEDIR/device-id"; else put device-id "${1:?device-id TEXT}"; fi
    ;;
received) cat "$STATEDIR/received" 2>/dev/null || true ;;
received-size) if [ -f "$STATEDIR/received" ]; then wc -c <"$STATEDIR/received"; else echo 0; fi ;;
clear) rm -f "$STATEDIR/received" ;;
pid) main_pid ;;
cpu) cpu ;;
log) journalctl -u "$UNIT" -o cat --no-pager ${1:+--since "$1"} ;;
*) fail "unknown subcommand $command" ;;
esac
