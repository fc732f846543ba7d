#!/usr/bin/env bash
# The collector's door on the loopback: nginx with the packaged front
# configuration terminates TLS and hands each kiosk's upload to one of two
# systemd-journal-remote instances (plain HTTP), from the loopback address
# that the kiosk's certificate has in the map; journal-remote keeps each
# address's upload in a file of its own. The certificates are those of
# docs/fleet.md. Kiosks 1 and 2 upload with systemd-journal-upload; kiosk 1
# also sends a record that claims kiosk 2's host name and machine id, and
# quorpel-tally counts it for kiosk 1 and flags it. A kiosk of another CA, a
# revoked kiosk, a certificate of the fleet CA that the map does not name, a
# client with no certificate and one speaking plain HTTP reach nothing.
# Usage: collector-tls.sh SOURCE_DIR QUORPEL_TALLY
set -euo pipefail
source_dir="$(cd "$1" && pwd)"
tally="$2"
. "$source_dir/tests/deploy/fleet-certificates.sh"
. "$source_dir/tests/deploy/collector-front.sh"
remote=/lib/systemd/systemd-journal-remote
upload=/lib/systemd/systemd-journal-upload

. "$source_dir/tests/support/checks.sh"
scratch_directory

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
docs_block() { # docs_block NAME: the commands between the page's NAME markers
    sed -n "/^<!-- $1 -->\$/,/^<!-- end of $1 -->\$/p" "$source_dir/docs/fleet.md" | sed -n 's/^    //p'
}
# The test reaches the collector as localhost; another CA issues the same names.
fleet_certificates "$source_dir/docs/fleet.md" "$work/tls" 's/collector\.fleet\.example/localhost/g'
fleet_certificates "$source_dir/docs/fleet.md" "$work/other" 's/collector\.fleet\.example/localhost/g'
# Kiosks 2, 3 and 4 by kiosk 1's commands; kiosk 3 revoked by the page's.
for n in 2 3 4; do
    (cd "$work/tls" && docs_block "fleet certificates" | grep 'kiosk-1' |
        sed "s/kiosk-1/kiosk-$n/g" | bash -euo pipefail) >>"$work/tls.log" 2>&1
done
(cd "$work/tls" && docs_block "fleet revoke" | sed 's/kiosk-1/kiosk-3/g' | bash -euo pipefail) \
    >>"$work/tls.log" 2>&1
grep -q . "$work/tls/fleet-ca.index"
# The map names kiosks 1 to 3, as the packaged example names kiosk 1.
{
    grep -v '^#' "$source_dir/deploy/fleet/kiosks.map"
    echo '"CN=kiosk-2.fleet.example" 127.77.0.2;'
    echo '"CN=kiosk-3.fleet.example" 127.77.0.3;'
} >"$work/kiosks.map"

mkdir "$work/remote"
instances=()
for n in 1 2; do
    port="$(free_port)"
    "$remote" --listen-http="127.0.0.1:$port" --output="$work/remote/" --split-mode=host \
        >"$work/remote-$n.log" 2>&1 &
    pids+=($!)
    instances+=("$port")
done
outer="$(free_port)"
front_configuration "$source_dir" "$work" "$outer" "$work/tls" "$work/kiosks.map" "${instances[@]}"
nginx -c "$work/nginx.conf" -e "$work/nginx-start.log" -g 'daemon off;' &
pids+=($!)
for port in "${instances[@]}" "$outer"; do
    wait_listening "$port"
done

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
journal_of() { # journal_of NAME MACHINE HOST PAGES: a journal file of one print record
    print_record "$2" "$3" "$4" | "$remote" --output="$work/$1.journal" - >/dev/null 2>&1
    echo "$work/$1.journal"
}
send() { # send DIR KIOSK JOURNAL: systemd-journal-upload with DIR's KIOSK certificate
    "$upload" --url="https://localhost:$outer" --key="$1/$2.key" --cert="$1/$2.pem" \
        --trust="$work/tls/fleet-ca.pem" --file="$3" --follow=no
}
a=aaaa0000000000000000000000000001
b=bbbb0000000000000000000000000002
expect "kiosk 1 uploads" 0 send "$work/tls" kiosk-1 "$(journal_of kiosk-1 $a kiosk-1 3)"
expect "kiosk 2 uploads" 0 send "$work/tls" kiosk-2 "$(journal_of kiosk-2 $b kiosk-2 5)"
expect "kiosk 1 uploads a record claiming kiosk 2" 0 \
    send "$work/tls" kiosk-1 "$(journal_of forged $b kiosk-2 99)"
expect "a kiosk of another CA is refused" 1 \
    send "$work/other" kiosk-1 "$(journal_of other-ca $a kiosk-1 1)"
expect "a revoked kiosk is refused" 1 \
    send "$work/tls" kiosk-3 "$(journal_of revoked $a kiosk-3 1)"
expect "a kiosk the map does not name is refused" 1 \
    send "$work/tls" kiosk-4 "$(journal_of unnamed $a kiosk-4 1)"
print_record $a no-certificate 1 >"$work/no-certificate.export"
expect "a client with no certificate is refused" 1 \
    curl --silent --show-error --fail --max-time 10 --cacert "$work/tls/fleet-ca.pem" \
    -H 'Content-Type: application/vnd.fdo.journal' --data-binary "@$work/no-certificate.export" \
    "https://localhost:$outer/upload"
print_record $a plain-http 1 >"$work/plain-http.export"
expect "plain HTTP to the TLS port is refused" 1 \
    curl --silent --show-error --fail --max-time 10 \
    -H 'Content-Type: application/vnd.fdo.journal' --data-binary "@$work/plain-http.export" \
    "http://localhost:$outer/upload"

# What reached the collector, once the instances have written everything out.
for i in 0 1; do
    kill "${pids[$i]}"
    wait "${pids[$i]}" || true
done
check() { # check WHAT GOT WANT
    if [ "$2" = "$3" ]; then
        echo "ok: $1"
    else
        printf 'FAIL: %s\n--- got\n%s\n--- wanted\n%s\n' "$1" "$2" "$3"
        failures=$((failures + 1))
    fi
}
check "one file per kiosk's address" "$(cd "$work/remote" && ls)" \
    "$(printf 'remote-127.77.0.1.journal\nremote-127.77.0.2.journal')"
check "the hosts that reached each file" \
    "$(for f in "$work"/remote/*; do
        echo "$(basename "$f"): $(journalctl --file="$f" -o cat | sort | tr '\n' ' ')"
    done)" \
    "$(printf 'remote-127.77.0.1.journal: a print on kiosk-1 a print on kiosk-2 \nremote-127.77.0.2.journal: a print on kiosk-2 ')"
check "the tally counts the forged record for kiosk 1, flagged" \
    "$("$tally" --csv --kiosks "$work/kiosks.map" --directory "$work/remote" | cut -d, -f2-7,16)" \
    "$(printf '%s\n' "kiosk,machine_id,hostname,blank,prints,pages,disagrees" \
        "kiosk-1.fleet.example,$a,kiosk-1,blank_001.prn,1,3," \
        "kiosk-1.fleet.example,$b,kiosk-2,blank_001.prn,1,99,hostname+machine-id" \
        "kiosk-2.fleet.example,$b,kiosk-2,blank_001.prn,1,5," \
        ",,,,3,107,")"
echo "nginx's reasons for the refusals:"
grep -iE 'certificate|no live upstreams|http request|SSL_do_handshake' "$work/nginx-journal-remote-error.log" |
    sed 's/^[^[]*\[[a-z]*\] [0-9#]*: \*[0-9]* /  /' | cut -c1-160 || true
if [ "$failures" -ne 0 ]; then
    for log in "$work"/remote-*.log "$work"/nginx-*.log; do
        echo "--- $log"
        cat "$log"
    done
    exit 1
fi
