#!/usr/bin/env bash
# quorpel-fleet as the package installs it (cmake --install into a scratch
# root), end to end in a scratch fleet directory:
# - names, hosts, ports, URLs and paths that are not valid are refused with
#   nothing written; a second init changes nothing;
# - settings refuses bad sets and intervals with fleet.conf unchanged; the
#   fleet package depends on the sets given and its timers follow the
#   interval;
# - image refuses a directory that is no fleet, or a fleet with no published
#   package, before it builds anything;
# - the written configurations pass their checkers (promtool, amtool), the
#   targets file follows kiosk and revoke, list tells issued, revoked and
#   soon expiring kiosks;
# - the seed image is vfat labelled CIDATA with the seed's files, its
#   user-data is cloud-config with the kiosk's files; no CA key is in the
#   fleet package or any seed, and a kiosk's key only in its own seed;
# - the collector's files, installed by quorpel-fleet collector into a
#   scratch root, run as they are: nginx with the written front and the map
#   takes kiosk-1's upload into its own address's file behind journal-remote,
#   and after revoke, collector and nginx's reload refuses kiosk-1 while
#   kiosk-2 still passes; the map keeps the revoked kiosk, gives a new kiosk
#   an address never given before, and the tally names each kiosk;
# - the kiosk's host name in the seed is its certificate's name;
# - as root, the fleet package installed with quorpeld's package in one
#   mmdebstrap chroot: its units and drop-ins under systemd-analyze verify,
#   quorpeld's answer "sets" in effect, the identity's units and the upload's
#   status timer enabled, the
#   user-data under cloud-init's own schema check.
# Usage: fleet-tool.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir="$(cd "$1" && pwd)"
build="$(cd "$2" && pwd)"
. "$source_dir/tests/support/checks.sh"
scratch_directory /tmp/quorpel-fleet-XXXXXX
# state DIR: every path below DIR with its checksum, for "nothing changed".
state() { (cd "$1" && find . -path ./gnupg -prune -o -print0 | sort -z | xargs -0 md5sum 2>/dev/null || true); }

DESTDIR="$work/root" cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; exit 1; }
tool="$work/root/usr/bin/quorpel-fleet"
fleet="$work/fleet"

echo "== image"
# The installed tool hands image's words to the disk builder installed with
# it: without them the builder's own usage, and status 2.
status=0
answer="$("$tool" image 2>&1)" || status=$?
if [ "$status" -eq 2 ] && [[ "$answer" == "usage: quorpel-fleet-image "* ]]; then
    ok "image reaches the installed disk builder"
else
    fail "image: status $status, $answer"
fi

echo "== refusals"
good=(--fleet north --collector collector.fleet.example --forms https://forms.example.org/kiosk)
# Each row: a description, then the arguments after "init DIR" or a DIR.
refusals=(
    "fleet with a capital|--fleet North"
    "fleet with a leading dash|--fleet -north"
    "fleet with a semicolon|--fleet a;reboot"
    "fleet of 64 characters|--fleet $(printf 'a%.0s' {1..64})"
    "collector with a space|--collector collector example"
    "collector with a quote|--collector col\"lector"
    "collector's port 0|--collector collector.fleet.example:0"
    "collector's port 65536|--collector collector.fleet.example:65536"
    "collector with an empty label|--collector collector..example"
    "forms URL of ftp|--forms ftp://forms.example.org/kiosk"
    "forms URL with a query|--forms https://forms.example.org/kiosk?x=1"
    "forms URL with a quote|--forms https://forms.example.org/k\"iosk"
    "forms URL with a newline|--forms https://forms.example.org/kiosk
URIs: http://elsewhere"
    "webhook URL with a space|--webhook http://127.0.0.1:5001/a b"
    "set of a glob|--sets *"
    "set with a semicolon|--sets quorpel-blanks-a;reboot"
    "set with a capital|--sets quorpel-blanks-forms,Quorpel-blanks"
    "upgrades every 0 minutes|--upgrades-every 0"
    "upgrades every 61 minutes|--upgrades-every 61"
    "upgrades every 5m|--upgrades-every 5m"
)
for row in "${refusals[@]}"; do
    what="${row%%|*}"
    option="${row#*|}"
    args=("${good[@]}")
    # The row's option replaces the good one of the same name, or comes
    # after them.
    replaced=no
    for i in "${!args[@]}"; do
        [ "${args[$i]}" = "${option%% *}" ] && args[$((i + 1))]="${option#* }" && replaced=yes
    done
    [ "$replaced" = yes ] || args+=("${option%% *}" "${option#* }")
    if "$tool" init "$work/refused" "${args[@]}" >"$work/out.log" 2>&1; then
        fail "$what was taken"
    elif [ -e "$work/refused" ] || [ -n "$(find "$work" -maxdepth 1 -name '.refused*')" ]; then
        fail "$what: refused, but files were written"
    elif ! grep -q 'refused' "$work/out.log"; then
        fail "$what: no refusal named: $(cat "$work/out.log")"
    else
        ok "$what is refused, nothing written"
    fi
done
for dir in "$work/a b" "$work/a;b" "$work/a\$(id)"; do
    if "$tool" init "$dir" "${good[@]}" >/dev/null 2>&1 || [ -e "$dir" ]; then
        fail "the directory \"$dir\" was taken"
    else
        ok "the directory \"$dir\" is refused"
    fi
done

echo "== init"
"$tool" init "$fleet" "${good[@]}" --collector localhost:29532 --webhook http://127.0.0.1:5001/pager
before="$(state "$fleet")"
if "$tool" init "$fleet" --fleet other --collector other.example --forms https://other.example/ \
    >"$work/out.log" 2>&1; then
    fail "a second init was taken"
elif [ "$(state "$fleet")" != "$before" ]; then
    fail "a second init changed the fleet"
else
    ok "a second init is refused ($(cat "$work/out.log")), nothing changed"
fi
[ "$(stat -c %a "$fleet/ca/fleet-ca.key")" = 600 ] && [ "$(stat -c %a "$fleet/ca")" = 700 ] &&
    [ "$(stat -c %a "$fleet/collector/collector.key")" = 600 ] &&
    [ "$(stat -c %a "$fleet/prometheus/prometheus.key")" = 600 ] &&
    ok "the keys are 0600, the CA's directory 0700" || fail "a key or the CA's directory is open"

echo "== a fleet from an existing CA and signing key"
fingerprint="$(cat "$fleet/gnupg/fingerprint")"
gpg --homedir "$fleet/gnupg" --batch --quiet --armor --export-secret-keys "$fingerprint" >"$work/signing.asc"
gpgconf --homedir "$fleet/gnupg" --kill gpg-agent
openssl genpkey -algorithm ec -pkeyopt ec_paramgen_curve:P-256 -out "$work/other.key" 2>/dev/null
if "$tool" init "$work/mismatched" "${good[@]}" --ca-cert "$fleet/ca/fleet-ca.pem" --ca-key "$work/other.key" \
    >"$work/out.log" 2>&1 || [ -e "$work/mismatched" ]; then
    fail "a CA certificate with another key was taken"
else
    ok "a CA certificate with another key is refused ($(cat "$work/out.log"))"
fi
"$tool" init "$work/taken" "${good[@]}" --ca-cert "$fleet/ca/fleet-ca.pem" --ca-key "$fleet/ca/fleet-ca.key" \
    --signing-key "$work/signing.asc" >/dev/null
cmp -s "$fleet/ca/fleet-ca.pem" "$work/taken/ca/fleet-ca.pem" &&
    openssl verify -CAfile "$fleet/ca/fleet-ca.pem" "$work/taken/collector/collector.pem" >/dev/null &&
    [ "$(cat "$work/taken/gnupg/fingerprint")" = "$fingerprint" ] &&
    grep -qx "SignWith: $fingerprint" "$work/taken/repo/conf/distributions" &&
    ok "the CA and the signing key taken in" || fail "the CA or the signing key was not taken in"

echo "== kiosks"
"$tool" kiosk "$fleet" kiosk-1 >/dev/null
"$tool" kiosk "$fleet" kiosk-2 >/dev/null
before="$(state "$fleet")"
for name in 'Kiosk-3' '../kiosk' 'kiosk 3' '-kiosk' 'kiosk-1'; do
    if "$tool" kiosk "$fleet" "$name" >/dev/null 2>&1 || [ "$(state "$fleet")" != "$before" ]; then
        fail "the kiosk name \"$name\" was taken or changed the fleet"
    else
        ok "the kiosk name \"$name\" is refused, nothing changed"
    fi
done
for name in kiosk-1 kiosk-2; do
    subject="$(openssl x509 -in "$fleet/kiosks/$name/kiosk.pem" -noout -subject -nameopt RFC2253)"
    [ "$subject" = "subject=CN=$name" ] && openssl verify -CAfile "$fleet/ca/fleet-ca.pem" \
        "$fleet/kiosks/$name/kiosk.pem" >/dev/null && ok "$name's certificate: CN=$name, of the fleet CA" ||
        fail "$name's certificate: $subject"
done

echo "== the seed"
seed="$fleet/kiosks/kiosk-1"
export MTOOLS_SKIP_CHECK=1
label="$(mlabel -i "$seed/seed.img" -s :: 2>&1 || true)"
[[ "$label" == *"Volume label is CIDATA"* ]] && ok "the seed image is labelled CIDATA" || fail "label: $label"
for file in user-data meta-data; do
    if cmp -s <(mtype -i "$seed/seed.img" "::$file") "$seed/seed/$file"; then
        ok "the seed image holds $file"
    else
        fail "the seed image lacks $file: $(mdir -i "$seed/seed.img" :: 2>&1)"
    fi
done
python3 - "$seed/seed" kiosk-1 "$fleet/kiosks/kiosk-1" <<'EOF' && ok "the seed's cloud-config" || fail "the seed's cloud-config"
import sys, yaml
seed, name, kiosk = sys.argv[1:]
text = open(seed + "/user-data").read()
assert text.startswith("#cloud-config\n"), "no #cloud-config line"
config = yaml.safe_load(text)
meta = yaml.safe_load(open(seed + "/meta-data"))
assert meta["local-hostname"] == name and meta["instance-id"], meta
# The tally flags records whose host name is not the certificate's first label.
assert config["hostname"] == name.split(".")[0], config.get("hostname")
assert config["packages"] == ["quorpel-fleet-north"], config["packages"]
files = {f["path"]: f for f in config["write_files"]}
key, cert = files["/etc/quorpeld/tls/kiosk.key"], files["/etc/quorpeld/tls/kiosk.pem"]
assert (key["owner"], key["permissions"], key["defer"]) == ("root:prometheus", "0640", True), key
assert (cert["owner"], cert["permissions"]) == ("root:root", "0644"), cert
assert key["content"] == open(kiosk + "/kiosk.key").read(), "the key differs"
assert cert["content"] == open(kiosk + "/kiosk.pem").read(), "the certificate differs"
EOF

echo "== the fleet package"
"$tool" package "$fleet" >/dev/null
"$tool" package "$fleet" >"$work/out.log"
grep -q 'unchanged' "$work/out.log" && [ "$(find "$fleet/packages" -name '*.deb' | wc -l)" = 1 ] &&
    ok "the same settings keep their version" || fail "unchanged settings: $(cat "$work/out.log")"
sed -i 's|^forms_url=.*|forms_url=https://forms.example.org/kiosk2|' "$fleet/fleet.conf"
"$tool" package "$fleet" >/dev/null
deb="$fleet/packages/quorpel-fleet-north_2_all.deb"
[ -f "$deb" ] && ok "changed settings: version 2" || fail "changed settings made no version 2"
reprepro -b "$fleet/repo" list bookworm | grep -q 'quorpel-fleet-north 2' &&
    ok "version 2 is published" || fail "not published: $(reprepro -b "$fleet/repo" list bookworm)"
dpkg-deb -R "$deb" "$work/deb"
grep -rqx 'URIs: https://forms.example.org/kiosk2' "$work/deb/etc/apt/sources.list.d/" &&
    ok "the package's source" || fail "the package's source lacks the forms URL"
lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
if grep -Eq '^[EW]: ' "$work/lintian.log"; then
    cat "$work/lintian.log"
    fail "lintian reports errors or warnings on the fleet package"
else
    ok "lintian: no error or warning"
fi

echo "== settings"
# On a copy: the chroot below installs version 2, which depends on no set.
changed="$work/fleet-settings"
cp -a "$fleet" "$changed"
conf_before="$(md5sum <"$changed/fleet.conf")"
for bad in "--sets *" "--sets a;b" "--upgrades-every 0" "--upgrades-every 61" "--upgrades-every" "--fleet other"; do
    # shellcheck disable=SC2086 # each row is the words of a command line
    if ( set -f; "$tool" settings "$changed" $bad ) >"$work/out.log" 2>&1; then
        fail "settings $bad was taken"
    elif [ "$(md5sum <"$changed/fleet.conf")" != "$conf_before" ]; then
        fail "settings $bad: refused, but fleet.conf changed"
    else
        ok "settings $bad is refused, fleet.conf unchanged"
    fi
done
"$tool" settings "$changed" --sets quorpel-blanks-forms,quorpel-blanks-extra --upgrades-every 5 >/dev/null
deb3="$changed/packages/quorpel-fleet-north_3_all.deb"
# The sets must be in the fleet's repository before a package that depends
# on them: refused, nothing built, until both are published.
for set in quorpel-blanks-forms quorpel-blanks-extra; do
    if "$tool" package "$changed" >"$work/out.log" 2>&1 || [ -e "$deb3" ] ||
        ! grep -q "the set $set is not in" "$work/out.log"; then
        fail "package with $set unpublished: $(cat "$work/out.log")"
    else
        ok "package with $set unpublished: refused, nothing built"
    fi
    mkdir -p "$work/$set/DEBIAN"
    printf 'Package: %s\nVersion: 1\nArchitecture: all\nSection: misc\nPriority: optional\nMaintainer: t <t@example.org>\nDescription: a set\n a set\n' \
        "$set" >"$work/$set/DEBIAN/control"
    dpkg-deb --root-owner-group --build "$work/$set" "$work/${set}_1_all.deb" >/dev/null
    GNUPGHOME="$changed/gnupg" reprepro -b "$changed/repo" --silent includedeb bookworm "$work/${set}_1_all.deb"
done
"$tool" package "$changed" >/dev/null
dpkg-deb -R "$deb3" "$work/deb3"
depends="$(sed -n 's/^Depends: //p' "$work/deb3/DEBIAN/control")"
[ "$depends" = "quorpeld, prometheus-node-exporter, systemd-journal-remote, unattended-upgrades, debconf, quorpel-blanks-forms, quorpel-blanks-extra" ] &&
    ok "version 3 depends on the fleet's sets" || fail "version 3 depends on: $depends"
# Every timer's calendar as systemd reads it, for both versions.
timers="$work/deb3/usr/lib/systemd/system"
for row in "$timers/apt-daily.timer.d|*:0/5|25s" "$timers/apt-daily-upgrade.timer.d|*:1/5|25s" \
    "$work/deb/usr/lib/systemd/system/apt-daily.timer.d|hourly|300s" \
    "$work/deb/usr/lib/systemd/system/apt-daily-upgrade.timer.d|*:15|300s"; do
    IFS='|' read -r drop_in calendar delay <<<"$row"
    got="$(sed -n 's/^OnCalendar=\(.\)/\1/p' "$drop_in/quorpel-fleet.conf") $(sed -n 's/^RandomizedDelaySec=//p' "$drop_in/quorpel-fleet.conf")"
    if [ "$got" = "$calendar $delay" ] && systemd-analyze calendar "$calendar" >/dev/null 2>&1; then
        ok "${drop_in#"$work/"}: every $calendar, apart by up to $delay"
    else
        fail "${drop_in#"$work/"}: $got (wanted $calendar $delay)"
    fi
done
lintian --tag-display-limit 0 "$deb3" >"$work/lintian3.log" 2>&1 || true
grep -Eq '^[EW]: ' "$work/lintian3.log" && { cat "$work/lintian3.log"; fail "lintian on version 3"; } ||
    ok "lintian on version 3: no error or warning"

echo "== a fleet's image refused before anything is built"
# The builder checks the fleet's directory before it builds: one that is no
# fleet, and a fleet whose package was never published.
"$tool" init "$work/unpublished" "${good[@]}" >/dev/null
for row in "$work/deb|is no fleet directory" "$work/unpublished|has no package in"; do
    IFS='|' read -r dir words <<<"$row"
    status=0
    answer="$("$tool" image "$dir" --arch amd64 --output "$work/never.img" --package "$deb" 2>&1)" || status=$?
    if [ "$status" -ne 0 ] && [[ "$answer" == *"$words"* ]] && [ ! -e "$work/never.img" ]; then
        ok "image of ${dir#"$work/"}: refused ($words)"
    else
        fail "image of ${dir#"$work/"}: status $status, $answer"
    fi
done

echo "== where the keys are"
# key_body PEM-KEY: its base64 lines joined, as it would appear in any file.
key_body() { grep -v -- '-----' "$1" | head -n 2 | tail -n 1; }
ca_key="$(key_body "$fleet/ca/fleet-ca.key")"
holders() { grep -rlF -- "$1" "$work/deb" "$fleet/kiosks" "$fleet/collector" "$fleet/prometheus" \
    "$fleet/publisher" "$fleet/repo" 2>/dev/null | sed "s|^$work/||" || true; }
[ -z "$(holders "$ca_key")" ] && ok "no file for another machine holds the CA's key" ||
    fail "the CA's key is in: $(holders "$ca_key")"
grep -rlq 'PRIVATE KEY' "$work/deb" && fail "the fleet package holds a private key" ||
    ok "the fleet package holds no private key"
for name in kiosk-1 kiosk-2; do
    found="$(holders "$(key_body "$fleet/kiosks/$name/kiosk.key")" | sort | tr '\n' ' ')"
    want="fleet/kiosks/$name/kiosk.key fleet/kiosks/$name/seed.img fleet/kiosks/$name/seed/user-data "
    [ "$found" = "$want" ] && ok "$name's key is in its own seed only" || fail "$name's key is in: $found"
done

echo "== the owner's configurations"
tls_dir="$work/tls"
mkdir "$tls_dir"
cp "$fleet/prometheus/"*.pem "$fleet/prometheus/"*.key "$tls_dir/"
sed -e "s|/etc/quorpeld/tls/|$tls_dir/|g" -e "s|/etc/prometheus/quorpeld-alerts.yml|$fleet/prometheus/quorpeld-alerts.yml|" \
    "$fleet/prometheus/prometheus.yml" >"$work/prometheus.yml"
promtool check config "$work/prometheus.yml" >"$work/promtool.log" 2>&1 && ok "promtool check config" ||
    { cat "$work/promtool.log"; fail "promtool check config"; }
amtool check-config "$fleet/prometheus/alertmanager.yml" >"$work/amtool.log" 2>&1 &&
    grep -q 'url: http://127.0.0.1:5001/pager' "$fleet/prometheus/alertmanager.yml" &&
    ok "amtool check-config, with the webhook" || { cat "$work/amtool.log"; fail "alertmanager.yml"; }
targets() { python3 -c 'import json, sys; print(" ".join(t for g in json.load(open(sys.argv[1])) for t in g["targets"]))' \
    "$fleet/prometheus/kiosks.json"; }
[ "$(targets)" = "kiosk-1:9100 kiosk-2:9100" ] && ok "the targets: $(targets)" || fail "the targets: $(targets)"

echo "== the collector's front"
. "$source_dir/tests/deploy/collector-front.sh"
free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
wait_listening() {
    for _ in $(seq 100); do
        if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
        sleep 0.1
    done
    echo "nothing listens on port $1" >&2
    return 1
}
collector="$work/collector"
mkdir "$collector"
"$tool" collector "$fleet" --root "$collector" >/dev/null
for file in etc/nginx/journal-remote.conf etc/systemd/system/nginx.service.d/journal-remote.conf \
    etc/systemd/system/quorpel-journal-remote@.socket etc/systemd/system/quorpel-journal-remote@.service \
    etc/systemd/system/quorpel-collector-retention.service etc/systemd/system/quorpel-collector-retention.timer \
    etc/default/quorpel-collector-retention etc/quorpeld/kiosks.map etc/quorpeld/tls/fleet-ca.crl; do
    [ -f "$collector/$file" ] || fail "quorpel-fleet collector installs no /$file"
done
[ "$(stat -c %a "$collector/etc/quorpeld/tls/collector.key")" = 600 ] && ok "the collector's key is 0600" ||
    fail "the collector's key is $(stat -c %a "$collector/etc/quorpeld/tls/collector.key")"
grep -q '^        listen 29532 ssl ' "$collector/etc/nginx/journal-remote.conf" &&
    grep -q '^        listen \[::\]:29532 ssl ' "$collector/etc/nginx/journal-remote.conf" &&
    ok "the front listens on the fleet's port" || fail "the front does not listen on the fleet's port"
map="$collector/etc/quorpeld/kiosks.map"
mapped() { grep -v '^#' "$map" | tr '\n' ' '; }
[ "$(mapped)" = '"CN=kiosk-1" 127.77.0.1; "CN=kiosk-2" 127.77.0.2; ' ] && ok "the map: $(mapped)" ||
    fail "the map: $(mapped)"
mkdir "$work/remote"
instances=()
for _ in 1 2; do
    port="$(free_port)"
    /lib/systemd/systemd-journal-remote --listen-http="127.0.0.1:$port" --output="$work/remote/" \
        --split-mode=host >>"$work/remote.log" 2>&1 &
    pids+=($!)
    instances+=("$port")
done
outer="$(free_port)"
# The installed files by links of names that the helper's check of paths
# left unreplaced (/etc/...) does not take for the packaged ones.
ln -s "$collector/etc/quorpeld/tls" "$work/front-tls"
ln -s "$map" "$work/front-kiosks.map"
front_filled "$collector/etc/nginx/journal-remote.conf" "$work" "$outer" "$work/front-tls" \
    "$work/front-kiosks.map" "${instances[@]}"
nginx -c "$work/nginx.conf" -e "$work/nginx-start.log" -g 'daemon off;' &
pids+=($!)
for port in "${instances[@]}" "$outer"; do
    wait_listening "$port"
done
uploads() { # uploads KIOSK: systemd-journal-upload sends one print record with KIOSK's certificate
    print_record "aaaa000000000000000000000000000${1##*-}" "$1" 1 |
        /lib/systemd/systemd-journal-remote --output="$work/$1-$2.journal" - >/dev/null 2>&1
    /lib/systemd/systemd-journal-upload --url="https://localhost:$outer" --key="$fleet/kiosks/$1/kiosk.key" \
        --cert="$fleet/kiosks/$1/kiosk.pem" --trust="$fleet/ca/fleet-ca.pem" --file="$work/$1-$2.journal" \
        --follow=no >>"$work/upload.log" 2>&1
}
uploads kiosk-1 1 && ok "the front takes kiosk-1's upload" || fail "the front refuses kiosk-1"
"$tool" revoke "$fleet" kiosk-1 >/dev/null
"$tool" collector "$fleet" --root "$collector" >/dev/null
shutdowns() { grep -c 'gracefully shutting down' "$work/nginx-journal-remote-error.log" || true; }
before="$(shutdowns)"
nginx -c "$work/nginx.conf" -e "$work/nginx-start.log" -s reload
# The reload is done when the old workers leave.
for _ in $(seq 100); do
    [ "$(shutdowns)" -lt $((before + 2)) ] || break
    sleep 0.1
done
[ "$(shutdowns)" -ge $((before + 2)) ] || fail "nginx's old workers did not leave after the reload"
uploads kiosk-1 2 && fail "the front still takes the revoked kiosk-1" || ok "the front refuses the revoked kiosk-1"
uploads kiosk-2 1 && ok "the front still takes kiosk-2" || fail "the front refuses kiosk-2 after kiosk-1's revocation"
[ "$(targets)" = "kiosk-2:9100" ] && ok "the revoked kiosk left the targets" || fail "the targets: $(targets)"
"$tool" revoke "$fleet" kiosk-1 >/dev/null 2>&1 && fail "a second revoke was taken" || ok "a second revoke is refused"
"$tool" kiosk "$fleet" kiosk-3 >/dev/null
"$tool" collector "$fleet" --root "$collector" >/dev/null
[ "$(mapped)" = '"CN=kiosk-1" 127.77.0.1; "CN=kiosk-2" 127.77.0.2; "CN=kiosk-3" 127.77.0.3; ' ] &&
    ok "the map keeps the revoked kiosk-1, kiosk-3 has a new address" || fail "the map: $(mapped)"
# What reached the collector, once the instances have written everything out.
for i in 0 1; do
    kill "${pids[$i]}"
    wait "${pids[$i]}" || true
done
files="$(for f in "$work"/remote/*; do
    echo "$(basename "$f"): $(journalctl --file="$f" -o cat | tr '\n' ' ')"
done)"
[ "$files" = "$(printf 'remote-127.77.0.1.journal: a print on kiosk-1 \nremote-127.77.0.2.journal: a print on kiosk-2 ')" ] &&
    ok "each kiosk's upload in its own address's file" || fail "the collector's files: $files"
tally="$("$work/root/usr/bin/quorpel-tally" --csv --kiosks "$map" --directory "$work/remote" | cut -d, -f2,4,6)"
[ "$tally" = "$(printf '%s\n' kiosk,hostname,prints kiosk-1,kiosk-1,1 kiosk-2,kiosk-2,1 ,,2)" ] &&
    ok "the tally names each kiosk by the map" || fail "the tally: $tally"

echo "== list"
# A kiosk issued long ago, its certificate at its end.
mkdir -p "$fleet/kiosks/kiosk-old"
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -noenc -subj /CN=kiosk-old \
    -keyout "$fleet/kiosks/kiosk-old/kiosk.key" -out "$work/old.csr" 2>/dev/null
openssl ca -batch -config "$fleet/ca/openssl.cnf" -extensions issued -notext -days 10 \
    -in "$work/old.csr" -out "$fleet/kiosks/kiosk-old/kiosk.pem" 2>/dev/null
"$tool" list "$fleet" >"$work/list.txt"
cat "$work/list.txt"
grep -Eq '^kiosk-1 +revoked ' "$work/list.txt" && grep -Eq '^kiosk-2 +issued .*[0-9] GMT$' "$work/list.txt" &&
    grep -Eq '^kiosk-old +issued .*\(expires within 30 days\)$' "$work/list.txt" &&
    ok "list: revoked, issued, and expiring within 30 days" || fail "list"

echo "== the fleet package in a Debian chroot"
if [ "$(id -u)" -ne 0 ] || ! command -v mmdebstrap >/dev/null || ! command -v cpack >/dev/null; then
    echo "skipped: the chroot needs root, mmdebstrap and cpack"
else
    . "$source_dir/tests/support/debian-chroot.sh"
    quorpeld_deb="$(quorpel_build_deb "$build" "$work/out")"
    cp "$quorpeld_deb" "$work/quorpeld.deb"
    cp "$deb" "$work/fleet.deb"
    cp "$seed/seed/user-data" "$work/user-data"
    mmdebstrap --mode=root --variant=minbase --quiet --include=cloud-init bookworm /dev/null \
        "$(quorpel_apt_sources)" \
        --customize-hook="copy-in $work/quorpeld.deb $work/fleet.deb $work/user-data /tmp" \
        --customize-hook="bash $source_dir/tests/deploy/fleet-tool-chroot.sh \"\$1\"" ||
        fail "the fleet package in the chroot"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "quorpel-fleet passed"
