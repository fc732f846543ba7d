# shellcheck shell=bash
# Sourced by the fleet's tests: the collector's front (the packaged nginx
# configuration) with a test's ports and files, and journal-remote behind it.
# print_record makes the records that the tests upload through it.

# front_configuration SOURCE_DIR WORK PORT TLS_DIR MAP INSTANCE_PORT...: writes
# WORK/nginx.conf, the packaged front listening on 127.0.0.1:PORT with the
# certificates of TLS_DIR, the map MAP and one upstream server per instance
# port; its logs and pid in WORK.
front_configuration() {
    local source_dir="$1"
    shift
    front_filled "$source_dir/deploy/fleet/nginx-journal-remote.conf" "$@"
}
# front_filled FRONT WORK PORT TLS_DIR MAP INSTANCE_PORT...: the same for the
# front FRONT (as quorpel-fleet writes it, with the fleet's port).
front_filled() {
    local front="$1" work="$2" port="$3" tls="$4" map="$5"
    shift 5
    local servers="" instance
    for instance in "$@"; do
        servers+="        server 127.0.0.1:$instance max_fails=0;\n"
    done
    sed -e "s|^pid /run/nginx.pid;|pid $work/nginx.pid;|" \
        -e "s|/var/log/nginx/|$work/nginx-|" \
        -e "s|^        listen [0-9]* ssl |        listen 127.0.0.1:$port ssl |" \
        -e '/^        listen \[::\]:[0-9]* /d' \
        -e "s|/etc/quorpeld/tls/|$tls/|" \
        -e "s|/etc/quorpeld/kiosks.map|$map|" \
        -e '/^        server 127.0.0.1:1954[0-9] max_fails=0;$/d' \
        -e "s|^        hash \$kiosk_address;|&\n$servers|" \
        "$front" >"$work/nginx.conf"
    # As another user than root nginx cannot change its workers' user.
    if [ "$(id -u)" -ne 0 ]; then
        sed -i '/^user /d' "$work/nginx.conf"
    fi
    local want
    for want in "listen 127.0.0.1:$port ssl" "pid $work/nginx.pid;" "include $map;" \
        "ssl_crl $tls/fleet-ca.crl;" "server 127.0.0.1:$1 max_fails=0;"; do
        grep -qF "$want" "$work/nginx.conf" || {
            echo "the packaged front has no line for: $want" >&2
            return 1
        }
    done
    # (The test's own paths may lie under /var/tmp: they are left out.)
    if grep -v '^ *#' "$work/nginx.conf" | sed -e "s|$work||g" -e "s|$tls||g" -e "s|$map||g" |
        grep -n '1954[0-9]\|/etc/\|/run/\|/var/'; then
        echo "the packaged front holds a value the test did not replace" >&2
        return 1
    fi
}

# print_record MACHINE HOST PAGES: a print record, export format.
print_record() {
    printf '__REALTIME_TIMESTAMP=%s\n__MONOTONIC_TIMESTAMP=%s\n_BOOT_ID=%s\n_MACHINE_ID=%s\n_HOSTNAME=%s\nMESSAGE=a print on %s\nPRIORITY=6\nMESSAGE_ID=1c18747b69064251b89c1175789b6175\nQUORPEL_BLANK=blank_001.prn\nQUORPEL_RESULT=printed\nQUORPEL_PAGES=%s\nQUORPEL_SHEETS=%s\n\n' \
        "$(date +%s%6N)" "$((RANDOM + 1000))" "$(tr -d - </proc/sys/kernel/random/uuid)" \
        "$1" "$2" "$2" "$3" "$3"
}
