#!/usr/bin/env bash
# Run by fleet-tool.sh as mmdebstrap's customize hook: ROOT is a Debian 12
# chroot (no systemd running) with quorpeld's package, the fleet package and a
# kiosk's user-data in /tmp. A plain installation of both, as an image
# builder makes it, then the checks.
# Usage: fleet-tool-chroot.sh ROOT
set -euo pipefail
root="$1"
. "$(dirname "$0")/../support/checks.sh"
in_root() { chroot "$root" env DEBIAN_FRONTEND=noninteractive "$@"; }

if in_root apt-get install -y -q /tmp/quorpeld.deb /tmp/fleet.deb </dev/null >"$root/tmp/install.log" 2>&1; then
    ok "the fleet package installs with its dependencies and quorpeld's package"
else
    cat "$root/tmp/install.log"
    fail "the installation failed"
    exit 1
fi

# quorpeld's answer and what its set-up wrote from it.
in_root debconf-show quorpeld | grep -qx '[* ] quorpeld/blanks: sets' && ok "quorpeld's answer is sets" ||
    fail "quorpeld's answer: $(in_root debconf-show quorpeld)"
grep -q -- '--sources=/var/lib/quorpeld/blanks' "$root/etc/systemd/system/quorpeld.service.d/debconf.conf" &&
    [ ! -e "$root/etc/udev/rules.d/90-quorpeld.rules" ] &&
    ok "the daemon serves the sets, no stick hooks" || fail "quorpeld is not set up for sets"

# The identity's units are enabled, the drop-ins in place, and systemd reads
# them all without a word.
for link in paths.target.wants/quorpel-fleet-identity.path multi-user.target.wants/quorpel-fleet-identity.service \
    timers.target.wants/quorpel-upload-status.timer; do
    [ -L "$root/etc/systemd/system/$link" ] && ok "enabled: $link" || fail "not enabled: $link"
done
units=(quorpel-fleet-identity.path quorpel-fleet-identity.service systemd-journal-upload.service
    prometheus-node-exporter.service apt-daily.timer apt-daily-upgrade.timer quorpel-upload-status.service
    quorpel-upload-status.timer)
verify="$(in_root env SYSTEMD_LOG_TARGET=console systemd-analyze verify --man=no "${units[@]}" 2>&1)" || true
[ -z "$verify" ] && ok "systemd-analyze verify: the fleet's units and drop-ins" || fail "systemd-analyze: $verify"
# The same check sees a fault in a drop-in.
printf '[Unit]\nConditionPathExist=/x\n' >"$root/usr/lib/systemd/system/prometheus-node-exporter.service.d/zz-fault.conf"
in_root env SYSTEMD_LOG_TARGET=console systemd-analyze verify --man=no prometheus-node-exporter.service 2>&1 | grep -q ConditionPathExist &&
    ok "systemd-analyze verify names a faulty drop-in" || fail "systemd-analyze verify passed a faulty drop-in"
rm "$root/usr/lib/systemd/system/prometheus-node-exporter.service.d/zz-fault.conf"
# The upload is started again after any outage: the drop-in that says so
# is among the upload's own.
dropin=/usr/lib/systemd/system/systemd-journal-upload.service.d/restart.conf
grep -qx 'Restart=always' "$root$dropin" && grep -qx 'StartLimitIntervalSec=0' "$root$dropin" &&
    ok "the upload restarts with no limit" || fail "no restart drop-in at $dropin"
# Without the kiosk's identity the upload, its status and node_exporter are
# skipped, and their conditions name the key.
for unit in systemd-journal-upload.service prometheus-node-exporter.service quorpel-fleet-identity.service \
    quorpel-upload-status.service; do
    said="$(in_root systemd-analyze condition --unit="$unit" 2>&1)" && fail "$unit would start: $said"
    grep -Eq 'ConditionPathExists=/etc/quorpeld/tls/kiosk\.(key|pem) failed' <<<"$said" &&
        ok "$unit waits for the kiosk's key and certificate" || fail "$unit: $said"
done
touch "$root/etc/quorpeld/tls/kiosk.key" "$root/etc/quorpeld/tls/kiosk.pem"
said="$(in_root systemd-analyze condition --unit=prometheus-node-exporter.service 2>&1)" &&
    ok "with the identity in place node_exporter starts" || fail "with the identity: $said"
rm "$root/etc/quorpeld/tls/kiosk.key" "$root/etc/quorpeld/tls/kiosk.pem"
args="$(bash -c ". '$root/usr/share/quorpel-fleet/prometheus-node-exporter.default' && printf '%s' \"\$ARGS\"")"
grep -q '^ExecStart=.*prometheus-node-exporter $ARGS$' "$root/lib/systemd/system/prometheus-node-exporter.service" &&
    [[ "$args" == *--web.config.file=/usr/share/quorpel-fleet/node-exporter-web.yml* ]] &&
    ok "node_exporter's arguments name the fleet's TLS" || fail "node_exporter's arguments: ${args:-}"
# The whole dump first: grep -q would leave apt-config on a closed pipe.
apt_config="$(in_root apt-config dump)"
grep -qF 'Unattended-Upgrade::Origins-Pattern:: "origin=quorpel-fleet-north,codename=bookworm";' <<<"$apt_config" &&
    ok "unattended-upgrades takes the fleet's origin" || fail "no origin of the fleet for unattended-upgrades"
in_root apt-get indextargets >/dev/null 2>&1 && [ -f "$root/usr/share/keyrings/quorpel-fleet.gpg" ] &&
    grep -qx 'Signed-By: /usr/share/keyrings/quorpel-fleet.gpg' "$root/etc/apt/sources.list.d/quorpel-fleet.sources" &&
    ok "apt reads the fleet's source with its keyring" || fail "the fleet's source"
[ ! -e "$root/etc/quorpeld/tls/kiosk.key" ] && [ -f "$root/etc/quorpeld/tls/fleet-ca.pem" ] &&
    ok "the CA's certificate, no kiosk identity yet" || fail "/etc/quorpeld/tls: $(ls "$root/etc/quorpeld/tls")"

# The seed's user-data under cloud-init's own schema.
if in_root cloud-init schema --config-file /tmp/user-data >"$root/tmp/schema.log" 2>&1; then
    ok "cloud-init schema: the seed's user-data is valid"
else
    cat "$root/tmp/schema.log"
    fail "cloud-init schema refuses the seed's user-data"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures chroot check(s) failed"
    exit 1
fi
