#!/usr/bin/env bash
# The fleet's example configurations, each checked by the tool that reads it:
# Prometheus's (promtool check config, which also checks the alert rules it
# names and that the TLS files exist), node_exporter's web configuration
# (promtool check web-config), Alertmanager's (amtool check-config), the
# systemd drop-ins (systemd-analyze verify on Debian's units with them) and
# the node_exporter defaults (its flags), the collector's front (nginx -t,
# and each instance's port as the front names it). Certificates from the
# commands of docs/fleet.md stand in for the ones in /etc/quorpeld/tls.
# Usage: fleet-configs.sh SOURCE_DIR
set -euo pipefail
source_dir="$(cd "$1" && pwd)"
fleet="$source_dir/deploy/fleet"
. "$source_dir/tests/deploy/fleet-certificates.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fleet_certificates "$source_dir/docs/fleet.md" "$work/tls"
# The kiosk's files are installed as kiosk.pem and kiosk.key.
cp "$work/tls/kiosk-1.pem" "$work/tls/kiosk.pem"
cp "$work/tls/kiosk-1.key" "$work/tls/kiosk.key"
localised() { # localised FILE: FILE with this test's certificates and rules
    sed -e "s|/etc/quorpeld/tls/|$work/tls/|g" \
        -e "s|/etc/prometheus/quorpeld-alerts.yml|$source_dir/deploy/prometheus/quorpeld-alerts.yml|g" \
        "$1" >"$work/$(basename "$1")"
    echo "$work/$(basename "$1")"
}

echo "== prometheus.yml"
promtool check config "$(localised "$fleet/prometheus.yml")"
echo "== node-exporter-web.yml"
promtool check web-config "$(localised "$fleet/node-exporter-web.yml")"
echo "== alertmanager.yml"
amtool check-config "$fleet/alertmanager.yml"

echo "== the systemd drop-ins on Debian's units"
units="$work/units"
install_dropin() { # install_dropin UNIT EXAMPLE
    mkdir -p "$units/$1.d"
    cp "/lib/systemd/system/$1" "$units/"
    cp "$fleet/$2" "$units/$1.d/$2"
}
install_dropin systemd-journal-upload.service journal-upload-credential.conf
install_dropin systemd-journal-upload.service journal-upload-restart.conf
install_dropin nginx.service nginx-journal-remote.service.conf
cp "$fleet/quorpel-journal-remote@.service" "$fleet/quorpel-journal-remote@.socket" "$units/"
# verify warns about unknown keys or bad values but exits 0: any word fails.
complaints="$(SYSTEMD_UNIT_PATH="$units:" systemd-analyze verify \
    "$units/systemd-journal-upload.service" "$units/nginx.service" \
    "$units/quorpel-journal-remote@1.service" "$units/quorpel-journal-remote@1.socket" 2>&1)" || true
# The fleet's own units, kiosk and collector.
fleet_units=(quorpel-upload-status.service quorpel-upload-status.timer
    quorpel-collector-retention.service quorpel-collector-retention.timer)
for unit in "${fleet_units[@]}"; do
    cp "$fleet/$unit" "$units/"
done
# verify wants the programs that the units start.
mkdir -p "$work/lib"
cp "$source_dir/tools/quorpel-collector-retention" "$work/lib/"
sed -i "s|/usr/lib/quorpeld/|$work/lib/|" "$units/quorpel-collector-retention.service"
complaints+="$(SYSTEMD_UNIT_PATH="$units:" systemd-analyze verify \
    "${fleet_units[@]/#/$units/}" 2>&1)" || true
if [ -n "$complaints" ]; then
    echo "$complaints"
    exit 1
fi
echo "no complaints"

echo "== the instances' ports, as the front names them"
upstreams="$(sed -n 's/^        server \(127\.0\.0\.1:1954[0-9]\) max_fails=0;$/\1/p' \
    "$fleet/nginx-journal-remote.conf")"
for n in $(seq 1 "$(wc -l <<<"$upstreams")"); do
    want="$(sed -n "${n}p" <<<"$upstreams")"
    got="$(sed -n "s/^ListenStream=//; T; s/%i/$n/gp" "$fleet/quorpel-journal-remote@.socket")"
    if [ "$got" != "$want" ]; then
        echo "quorpel-journal-remote@$n listens on $got, the front's server $n is $want"
        exit 1
    fi
done
echo "instances 1 to $n listen on the front's ports"

echo "== nginx-journal-remote.conf"
. "$source_dir/tests/deploy/collector-front.sh"
printf '%s\n' '"CN=kiosk-1.fleet.example" 127.77.0.1;' >"$work/kiosks.map"
front_configuration "$source_dir" "$work" 19532 "$work/tls" "$work/kiosks.map" 29541 29542
nginx -t -c "$work/nginx.conf" -e "$work/nginx-test.log"

echo "== prometheus-node-exporter.default"
# The file is read by the unit as an environment file: one ARGS= line.
args="$(bash -c ". '$fleet/prometheus-node-exporter.default' && printf '%s' \"\$ARGS\"")"
for flag in --collector.textfile.directory=/run/quorpeld/metrics \
    --web.config.file=/etc/prometheus/node-exporter-web.yml; do
    case " $args " in
    *" $flag "*) echo "ARGS holds $flag" ;;
    *)
        echo "ARGS lacks $flag: $args"
        exit 1
        ;;
    esac
done
