# shellcheck shell=bash
# Sourced by the fleet's tests: the collector's front (the packaged nginx
# configuration) with a test's ports and files, and journal-remote behind it.

# front_configuration SOURCE_DIR WORK PORT TLS_DIR MAP INSTANCE_PORT...: writes
# WORK/nginx.conf, the packaged front listening on 127.0.0.1:PORT with the
# certificates of TLS_DIR, the map MAP and one upstream server per instance
# port; its logs and pid in WORK.
front_configuration() {
    local source_dir="$1" work="$2" port="$3" tls="$4" map="$5"
    shift 5
    local servers="" instance
    for instance in "$@"; do
        servers+="        server 127.0.0.1:$instance max_fails=0;\n"
    done
    sed -e "s|^pid /run/nginx.pid;|pid $work/nginx.pid;|" \
        -e "s|/var/log/nginx/|$work/nginx-|" \
        -e "s|^        listen 19532 ssl |        listen 127.0.0.1:$port ssl |" \
        -e '/^        listen \[::\]:19532 /d' \
        -e "s|/etc/quorpeld/tls/|$tls/|" \
        -e "s|/etc/quorpeld/kiosks.map|$map|" \
        -e '/^        server 127.0.0.1:1954[0-9] max_fails=0;$/d' \
        -e "s|^        hash \$kiosk_address;|&\n$servers|" \
        "$source_dir/deploy/fleet/nginx-journal-remote.conf" >"$work/nginx.conf"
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
