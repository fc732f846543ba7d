#!/usr/bin/env bash
# The collector's door on the loopback: systemd-journal-remote listens for
# plain HTTP on one port, stunnel with the packaged example configuration
# terminates TLS on another, with the certificates of docs/fleet.md. A kiosk
# of the fleet CA uploads with systemd-journal-upload and its entries reach the
# collector; a kiosk of another CA, a client with no certificate and one
# speaking plain HTTP to the TLS port reach nothing.
# Usage: collector-tls.sh SOURCE_DIR
set -euo pipefail
source_dir="$(cd "$1" && pwd)"
. "$source_dir/tests/deploy/fleet-certificates.sh"
remote=/lib/systemd/systemd-journal-remote
upload=/lib/systemd/systemd-journal-upload

work="$(mktemp -d)"
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
wait_listening() {
    local port="$1"
    for _ in $(seq 100); do
        if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            return 0
        fi
        sleep 0.1
    done
    echo "nothing listens on port $port" >&2
    return 1
}
# export_entry NAME: one journal entry of the uploader NAME, export format.
export_entry() {
    printf '__REALTIME_TIMESTAMP=%s\n__MONOTONIC_TIMESTAMP=1000\n_BOOT_ID=%s\n_MACHINE_ID=%s\n_HOSTNAME=%s\nMESSAGE=entry of %s\nPRIORITY=6\n\n' \
        "$(date +%s%6N)" "$(tr -d - </proc/sys/kernel/random/uuid)" \
        "$(tr -d - </proc/sys/kernel/random/uuid)" "$1" "$1"
}

# The test reaches the collector as localhost; another CA issues the same names.
fleet_certificates "$source_dir/docs/fleet.md" "$work/tls" 's/collector\.fleet\.example/localhost/g'
fleet_certificates "$source_dir/docs/fleet.md" "$work/other" 's/collector\.fleet\.example/localhost/g'

inner="$(free_port)"
outer="$(free_port)"
mkdir "$work/remote"
"$remote" --listen-http="127.0.0.1:$inner" --output="$work/remote/" --split-mode=host \
    >"$work/remote.log" 2>&1 &
pids+=($!)
# The packaged configuration, with this test's ports and files; as another
# user than root stunnel cannot change its user.
sed -e "s|^accept = 19532$|accept = 127.0.0.1:$outer|" \
    -e "s|^connect = 127.0.0.1:19533$|connect = 127.0.0.1:$inner|" \
    -e "s|/etc/quorpeld/tls/|$work/tls/|" \
    "$source_dir/deploy/fleet/stunnel-journal-remote.conf" >"$work/stunnel.conf"
if [ "$(id -u)" -ne 0 ]; then
    sed -i -e '/^setuid = /d' -e '/^setgid = /d' "$work/stunnel.conf"
fi
grep -q "accept = 127.0.0.1:$outer" "$work/stunnel.conf"
grep -q "connect = 127.0.0.1:$inner" "$work/stunnel.conf"
stunnel4 "$work/stunnel.conf" >"$work/stunnel.log" 2>&1 &
pids+=($!)
wait_listening "$inner"
wait_listening "$outer"

failures=0
expect() { # expect WHAT STATUS-WANTED COMMAND...: 0 wants success, 1 failure
    local what="$1" want="$2" status=0
    shift 2
    "$@" >"$work/last.log" 2>&1 || status=$?
    if { [ "$want" -eq 0 ] && [ "$status" -ne 0 ]; } || { [ "$want" -ne 0 ] && [ "$status" -eq 0 ]; }; then
        echo "FAIL: $what (status $status)"
        cat "$work/last.log"
        failures=$((failures + 1))
    else
        echo "ok: $what (status $status)"
    fi
}
journal_of() { # journal_of NAME: a journal file holding NAME's entry
    export_entry "$1" | "$remote" --output="$work/$1.journal" - >/dev/null 2>&1
    echo "$work/$1.journal"
}
url="https://localhost:$outer"
expect "a kiosk of the fleet CA uploads" 0 \
    "$upload" --url="$url" --key="$work/tls/kiosk-1.key" --cert="$work/tls/kiosk-1.pem" \
    --trust="$work/tls/fleet-ca.pem" --file="$(journal_of kiosk)" --follow=no
expect "a kiosk of another CA is refused" 1 \
    "$upload" --url="$url" --key="$work/other/kiosk-1.key" --cert="$work/other/kiosk-1.pem" \
    --trust="$work/tls/fleet-ca.pem" --file="$(journal_of other-ca)" --follow=no
export_entry no-certificate >"$work/no-certificate.export"
expect "a client with no certificate is refused" 1 \
    curl --silent --show-error --fail --max-time 10 --cacert "$work/tls/fleet-ca.pem" \
    -H 'Content-Type: application/vnd.fdo.journal' --data-binary "@$work/no-certificate.export" \
    "$url/upload"
export_entry plain-http >"$work/plain-http.export"
expect "plain HTTP to the TLS port is refused" 1 \
    curl --silent --show-error --fail --max-time 10 \
    -H 'Content-Type: application/vnd.fdo.journal' --data-binary "@$work/plain-http.export" \
    "http://localhost:$outer/upload"

# What reached the collector, once it has written everything out.
kill "${pids[0]}"
wait "${pids[0]}" || true
pids=("${pids[@]:1}")
journalctl --directory="$work/remote" --output=cat >"$work/collected.txt" 2>&1 || true
for name in kiosk other-ca no-certificate plain-http; do
    if grep -qx "entry of $name" "$work/collected.txt"; then
        found=yes
    else
        found=no
    fi
    want=no
    [ "$name" = kiosk ] && want=yes
    if [ "$found" = "$want" ]; then
        echo "ok: the entry of $name is in the collector's journal: $found"
    else
        echo "FAIL: the entry of $name is in the collector's journal: $found"
        failures=$((failures + 1))
    fi
done
echo "stunnel's reasons for the refusals:"
grep -iE 'certificate|SSL_accept|wrong version|http request' "$work/stunnel.log" | sed 's/^/  /' || true
if [ "$failures" -ne 0 ]; then
    echo "--- collector"; cat "$work/remote.log"
    echo "--- stunnel"; cat "$work/stunnel.log"
    exit 1
fi
