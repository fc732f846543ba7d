#!/usr/bin/env bash
# Builds the Debian 12 guest of the system test into OUTDIR:
#   vmlinuz, initrd.img  the guest's kernel and initramfs, booted by qemu itself
#   root.img             its ext4 root file system (raw), made without mounting
# The guest boots systemd with udev, runs qemu-guest-agent on its virtio port,
# and holds every run-time dependency of the package, so that the package
# installs offline (dosfstools: the medium's check at mount). fuse3 is there
# for test devices made in the guest (CUSE). systemd-journal-remote brings
# systemd-journal-upload, which the test points at a collector on the host;
# the image leaves it and the collector's socket disabled, and the network
# (systemd-networkd) unconfigured until the test sets it up. The kiosk's
# health exporter (prometheus-node-exporter) is there but disabled until the
# test gives it its certificates; unattended-upgrades takes the blank sets
# from the fleet's repository. cloud-init (NoCloud only, set up as
# quorpel-fleet image sets up a fleet kiosk's: deploy/fleet-tool's
# cloud-init-kiosk.cfg, ds-identify.cfg and cloud-init-network.conf) runs
# only on a guest given a CIDATA seed disk: it
# then brings the network up with systemd-networkd (iproute2 is what its
# renderer needs) and installs the fleet package from the seed; without a
# seed its generator leaves it off (ds-identify searches the list of
# cloud-init-kiosk.cfg; its policy: off unless a datasource is found). The
# test network's names (the forwarded address) are in /etc/hosts, as a
# site's DNS would give them. apt's daily timers stay as Debian has them: a
# seeded kiosk's fleet package sets how often they run, and the test's own
# kiosk masks them at its boot.
#   bash tests/system/build-image.sh OUTDIR
# The packages come from the Debian archive as apt is set up on this machine.
set -euo pipefail

out="$1"
# One line per package: the test hashes this list to name the cached image.
packages="
systemd-sysv
udev
kmod
linux-image-amd64
initramfs-tools
qemu-guest-agent
adduser
libc6
libstdc++6
libgcc-s1
libsystemd0
fuse3
libfuse3-3
procps
dosfstools
systemd-journal-remote
prometheus-node-exporter
unattended-upgrades
cloud-init
iproute2
"

sources=/etc/apt/sources.list.d/debian.sources
if [ ! -f "$sources" ]; then
    sources=/etc/apt/sources.list
fi

kiosk_files="$(cd "$(dirname "$0")/../../deploy/fleet-tool" && pwd)"
work="$(mktemp -d "${TMPDIR:-/var/tmp}/quorpel-image-XXXXXX")"
trap 'rm -rf "$work"' EXIT

mkdir -p "$out"
mmdebstrap --mode=root --variant=minbase --quiet \
    --include="$(echo $packages | tr ' ' ',')" \
    --customize-hook='echo quorpel-kiosk >"$1/etc/hostname"' \
    --customize-hook='printf "127.0.0.1 localhost quorpel-kiosk\n10.0.2.100 collector.fleet.example forms.fleet.example\n" >"$1/etc/hosts"' \
    --customize-hook="install -D -m 0644 '$kiosk_files/cloud-init-kiosk.cfg' \"\$1/etc/cloud/cloud.cfg.d/90-kiosk.cfg\"" \
    --customize-hook="install -D -m 0644 '$kiosk_files/ds-identify.cfg' \"\$1/etc/cloud/ds-identify.cfg\"" \
    --customize-hook="install -D -m 0644 '$kiosk_files/cloud-init-network.conf' \"\$1/etc/systemd/system/cloud-init-local.service.d/network.conf\"" \
    --customize-hook='printf "/dev/vda / ext4 rw,errors=remount-ro 0 1\n" >"$1/etc/fstab"' \
    --customize-hook='chroot "$1" passwd --delete root' \
    --customize-hook='mkdir -p "$1/etc/systemd/journald.conf.d" && printf "[Journal]\nStorage=persistent\n" >"$1/etc/systemd/journald.conf.d/persistent.conf"' \
    --customize-hook='chroot "$1" systemctl disable systemd-journal-upload.service systemd-journal-remote.socket prometheus-node-exporter.service' \
    --customize-hook='chroot "$1" systemctl mask e2scrub_all.timer fstrim.timer' \
    bookworm "$work/root" "$sources"

root="$work/root"
kernel="$(ls "$root"/boot/vmlinuz-* | sort -V | tail -n 1)"
initrd="$(ls "$root"/boot/initrd.img-* | sort -V | tail -n 1)"
cp "$kernel" "$out/vmlinuz.new"
cp "$initrd" "$out/initrd.img.new"
rm -f "$out/root.img.new"
mke2fs -q -t ext4 -L quorpel-root -d "$root" "$out/root.img.new" 2G
mv "$out/vmlinuz.new" "$out/vmlinuz"
mv "$out/initrd.img.new" "$out/initrd.img"
mv "$out/root.img.new" "$out/root.img"
echo "guest image: $out ($(basename "$kernel"))"
