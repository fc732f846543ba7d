#!/usr/bin/env python3
"""A kiosk's whole disk image (tools/quorpel-fleet-image) booted as a board
boots it: through UEFI firmware (OVMF on amd64, AAVMF on arm64's virt board),
on a disk twice the image's size, with the stick of blanks already in.

    python3 tests/system/image_test.py --arch amd64|arm64 --image kiosk.img \
        --work DIR --quorpelctl build/quorpelctl --blankinfo build/blankinfo \
        [--test-lp ARM_BUILD/quorpel-test-lp --fuse-library LIB \
         --printer-states tests/system/printer-states.sh] \
        [--answers OUT.json] [--compare OTHER.json]

On amd64 the controller is the second serial port and the printer the
parallel port (the package's defaults); on arm64 the controller is a USB
serial adapter (ttyUSB0, the image's own answer) and the printer the CUSE test
printer, since qemu's virt board has no parallel port. --answers writes what
the controller was answered; --compare checks it against another run's.
Exits 0 when every check passed.
"""

import argparse
import json
import os
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Checks, Failure, Guest, stamp, wait_for  # noqa: E402
import fatimage  # noqa: E402
import faults  # noqa: E402
import printer_states  # noqa: E402
import seeded  # noqa: E402
from kiosk_test import BLANKS, make_blanks  # noqa: E402

# The lines of "journalctl -p err -b" that a healthy kiosk may hold: the
# daemon's own two (the stick's first scan finds no blanksInfo.txt; a watch
# that ends with the medium's pull) and, by name, what Debian's kernel says of
# qemu's boards under the firmware.
KNOWN_ERRORS = [
    ("quorpeld", re.compile(r"Can not opened specification file or file is empty\.")),
    ("quorpeld", re.compile(r"Error wait descriptor of file")),
    # The kernel's words for the stick pulled while mounted: the writes it
    # still had for it fail.
    ("kernel", re.compile(r"^device offline error, dev sd[a-z]+, ")),
    ("kernel", re.compile(r"^Buffer I/O error on dev sd[a-z]+, ")),
    ("kernel", re.compile(r"^FAT-fs \(sd[a-z]+\): unable to read boot sector to mark fs as dirty")),
    # Debian's arm64 kernel on qemu's virt board: the firmware's tables
    # describe no caches of the emulated Cortex-A72.
    ("kernel", re.compile(r"^Early cacheinfo failed, ret = -2$")),
]
# On arm64 the printer is the test's CUSE device, which the test starts once
# the system is up: until then each start of the daemon finds no printer and
# says so. These lines are known only before the printer's set-up of their
# boot.
NO_PRINTER_YET = [
    ("quorpeld", re.compile(r"The printer did not initialize\.")),
    ("quorpeld", re.compile(r"CManager::Inicialize: Error of initialization of the printer\.")),
    ("quorpeld", re.compile(r"/dev/quorpel-lp0")),
    ("systemd", re.compile(r"Failed to start .*quorpeld")),
]
CONTROLLER_DEVICE = {"amd64": "/dev/ttyS1", "arm64": "/dev/ttyUSB0"}
BOOT_TIMEOUT = {"amd64": 900, "arm64": 1800}


def setup_printer(agent, options, first):
    """The board's printer: the CUSE test printer (with, the first time, its
    program and library put in); returns the boot's id."""
    if first:
        # Built for the board; its library goes beside it, the image has no
        # fuse.
        agent.copy_in(options.fuse_library, "/usr/local/lib/libfuse3.so.3", 0o644)
        agent.run("ldconfig")
        printer_states.install(agent, options)
    agent.output("%s/printer-states.sh setup" % printer_states.GUEST_DIR)
    return agent.output("cat /proc/sys/kernel/random/boot_id").strip().replace("-", "")


class FleetBoard(Checks):
    """The board's kiosk of a fleet: quorpel-fleet (from the package)
    makes the fleet and its image, which boots with the kiosk's seed and
    joins the fleet with nothing typed; on arm64 the test's printer stands
    for the board's USB printer."""

    NAME = "board"

    def __init__(self, options):
        self.options = options
        self.work = options.work
        self.failures = []
        self.package_files = os.path.join(self.work, "package")
        subprocess.run(["dpkg-deb", "-x", options.package, self.package_files], check=True)

    def build_image(self, fleet_dir):
        image = os.path.join(self.work, "kiosk-%s-fleet.img" % self.options.arch)
        started = time.monotonic()
        result = subprocess.run(
            [os.path.join(self.package_files, "usr/bin/quorpel-fleet"), "image", fleet_dir,
             "--arch", self.options.arch, "--output", image, "--package", self.options.package],
            env=dict(os.environ, QUORPEL_FLEET_DATA=os.path.join(self.package_files,
                                                                 "usr/share/quorpeld")),
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if result.returncode != 0:
            raise Failure("quorpel-fleet image (status %d):\n%s"
                          % (result.returncode, result.stdout[-4000:]))
        stamp("%s: the fleet's image built in %.0f s, %d MiB" % (
            self.options.arch, time.monotonic() - started, os.path.getsize(image) >> 20))
        # The guest writes it to a disk twice its size.
        return image

    def devices(self, kiosk):
        if self.options.arch != "amd64":
            setup_printer(kiosk.agent, self.options, True)

    def run(self):
        try:
            for line in seeded.board(self, self.NAME, self.build_image, self.options.arch,
                                     self.devices):
                stamp("fleet board: " + line)
        except (Failure, OSError) as failure:
            self.check(False, "the fleet board's run went on to its end: %s" % failure)
        if self.failures:
            stamp("%d checks failed: %s" % (len(self.failures), "; ".join(self.failures)))
            return 1
        stamp("%s fleet image: every check passed" % self.options.arch)
        return 0


class ImageTest(Checks):
    def __init__(self, options):
        self.options = options
        self.arch = options.arch
        self.work = options.work
        self.guest = Guest(None, self.work, disk=options.image, arch=self.arch)
        self.agent = self.guest.agent
        self.stick = os.path.join(self.work, "stick.img")
        self.blank_dir = os.path.join(self.work, "blanks")
        self.failures = []
        self.answers = {}
        self.figures = {}
        # Each boot's id and the guest's clock (microseconds) when its
        # printer was set up.
        self.printer_ready = {}

    # --- checks -----------------------------------------------------------
    def ctl(self, *request, timeout_ms=20000):
        return self.quorpelctl(*request, timeout_ms=timeout_ms)

    def status_text(self):
        return self.agent.unit_property("quorpeld", "StatusText")

    def wait_status(self, text, timeout):
        return wait_for("status \"%s\"" % text, lambda: self.status_text() == text, timeout)

    # --- steps -------------------------------------------------------------
    def boot_to_serving(self):
        """Power on with the stick in (on arm64 plugged in once the test's
        printer is there); the seconds until the daemon serves its blanks."""
        started = time.monotonic()
        self.guest.start()
        if self.arch == "amd64":
            self.guest.plug_stick("stick", self.stick)
        timeout = BOOT_TIMEOUT[self.arch]
        self.agent.connect(timeout)
        self.figures["power-on to the guest agent (s)"] = round(time.monotonic() - started)
        if self.arch != "amd64":
            # The stick comes once the daemon runs: the medium's notice
            # is given once, at its mount, and a daemon still waiting for
            # its printer would miss it.
            self.setup_printer(first=True)
            self.guest.plug_stick("stick", self.stick)
        self.wait_status("serving %d blanks" % len(BLANKS), timeout)
        took = time.monotonic() - started
        self.figures["boot to serving (s)"] = round(took)
        stamp("%s: power-on to \"serving %d blanks\" in %.0f s%s"
              % (self.arch, len(BLANKS), took,
                 " (the test printer set up and the stick plugged in once the agent answered)"
                 if self.arch != "amd64" else ""))
        self.guest.wait_ready(timeout)

    def first_boot(self):
        """The root took the whole disk; the board made its own machine id."""
        disk = int(self.agent.output("lsblk -bdno SIZE /dev/vda").strip())
        part = int(self.agent.output("lsblk -bdno SIZE /dev/vda2").strip())
        fs = self.agent.output("stat -f -c '%S %b' /").split()
        fs_bytes = int(fs[0]) * int(fs[1])
        image = os.path.getsize(self.options.image)
        self.check(disk == 2 * image, "the disk is twice the image: %d bytes" % disk)
        # The partition ends within the backup GPT's last MiB and the file
        # system fills it but for ext4's own metadata.
        end = int(self.agent.output("cat /sys/class/block/vda2/start").strip()) * 512 + part
        self.check(disk - end <= 1024 * 1024,
                   "systemd-repart grew the root partition to the disk's end (%d bytes left)"
                   % (disk - end))
        self.check(fs_bytes >= 0.9 * part and part > image,
                   "systemd-growfs filled it: the root holds %d of %d bytes" % (fs_bytes, part))
        self.machine_id = self.agent.output("cat /etc/machine-id").strip()
        self.check(re.fullmatch(r"[0-9a-f]{32}", self.machine_id) is not None,
                   "the board made its own machine id: %s" % self.machine_id)
        unit = "quorpeld.service"
        watchdog = self.agent.unit_property(unit, "WatchdogUSec")
        self.check(watchdog not in ("", "0", "infinity"), "the daemon's watchdog is on: %s"
                   % watchdog)
        exec_start = self.agent.unit_property(unit, "ExecStart")
        self.check("--controller=%s " % CONTROLLER_DEVICE[self.arch] in exec_start,
                   "the daemon serves the board's controller line %s: %s"
                   % (CONTROLLER_DEVICE[self.arch], exec_start))
        console = self.agent.output("cat /proc/cmdline")
        tty = "ttyS0" if self.arch == "amd64" else "ttyAMA0"
        self.check("console=%s" % tty in console and self.agent.output(
            "systemctl is-active serial-getty@%s.service || true" % tty).strip() == "active",
            "the console and its getty are on %s" % tty)
        agent_unit = self.agent.output("systemctl show -P BindsTo qemu-guest-agent.service")
        self.check("org.qemu.guest_agent.0" in agent_unit,
                   "the guest agent is bound to its virtio port: %s" % agent_unit.strip())

    def counts(self, when):
        """Every blank's pages and sheets as blankinfo counts them on the
        host."""
        records = faults.blankinfo_records(self.options.blankinfo, self.blank_dir)
        expected = {name: (pages, sheets) for name, _, pages, sheets in records}
        answers = {}
        for index, (name, *_rest) in enumerate(BLANKS, 1):
            answers[name] = (self.ctl("pages", index), self.ctl("sheets", index))
            want = expected.get(name + ".prn")
            self.check(want is not None and answers[name] == (str(want[0]), str(want[1])),
                       "%s, %s: pages and sheets %s, blankinfo's %s" % (when, name,
                                                                       answers[name], want))
        self.answers[when] = answers

    def setup_printer(self, first):
        """On arm64 the CUSE test printer, started at every boot (it is a
        transient unit); the daemon, restarting until it finds its printer,
        then starts."""
        if self.arch == "amd64":
            return
        boot = setup_printer(self.agent, self.options, first)
        self.printer_ready[boot] = int(self.agent.output("date +%s%6N").strip())

    def printed(self):
        if self.arch == "amd64":
            with open(self.guest.printer_file, "rb") as output:
                return output.read()
        size = int(self.agent.output("%s/printer-states.sh received-size"
                                     % printer_states.GUEST_DIR).strip())
        return self.agent.read_file(printer_states.STATE_DIR + "/received") if size else b""

    def print_blank(self):
        before = len(self.printed())
        answer = self.ctl("print", 2, timeout_ms=300000)
        data = self.printed()[before:]
        self.answers["print 2"] = answer
        self.check(answer == "0" and data == self.blanks["blank_002"],
                   "print of blank 2 answered %s; the printer got %d of its %d bytes, the same"
                   % (answer, len(data), len(self.blanks["blank_002"])))

    def pull_and_replug(self):
        self.guest.pull_stick("stick")
        self.wait_status("medium unmounted", 180)
        self.answers["pages 1 pulled"] = self.ctl("pages", 1)
        self.check(self.answers["pages 1 pulled"] == "0", "after the pull blank 1 has no pages")
        started = time.monotonic()
        self.guest.plug_stick("stick", self.stick)
        self.wait_status("serving %d blanks" % len(BLANKS), 300)
        self.figures["re-plug to serving (s)"] = round(time.monotonic() - started)
        self.check(True, "the stick plugged in again is served")
        self.counts("re-plugged")

    def reboot(self):
        # The stick is out across the firmware's restart: OVMF's reset
        # stalls under TCG with qemu's hot-plugged usb-storage in.
        self.guest.pull_stick("stick")
        started = time.monotonic()
        if self.arch == "amd64":
            self.guest.reboot(BOOT_TIMEOUT[self.arch])
        else:
            # Not wait_ready: the boot ends only once the daemon, restarting
            # without its printer, has one.
            self.guest.reboot_to_agent(BOOT_TIMEOUT[self.arch])
            self.setup_printer(first=False)
            self.guest.wait_ready(BOOT_TIMEOUT[self.arch])
        self.guest.plug_stick("stick", self.stick)
        self.wait_status("serving %d blanks" % len(BLANKS), 600)
        self.figures["reboot to serving (s)"] = round(time.monotonic() - started)
        self.check(True, "served again after a reboot, the stick plugged in again")
        self.check(self.agent.output("cat /etc/machine-id").strip() == self.machine_id,
                   "the machine id stays across the reboot")
        self.counts("rebooted")

    def journal(self):
        """Every error of the boots is a known one."""
        lines = self.agent.output("journalctl -p err -q --no-pager -o json "
                                  "--output-fields=SYSLOG_IDENTIFIER,_SYSTEMD_UNIT,MESSAGE,"
                                  "_BOOT_ID")
        unknown = []
        for line in lines.splitlines():
            entry = json.loads(line)
            message = entry.get("MESSAGE", "")
            if isinstance(message, list):
                message = bytes(message).decode(errors="replace")
            who = entry.get("SYSLOG_IDENTIFIER", "")
            known = list(KNOWN_ERRORS)
            ready = self.printer_ready.get(entry.get("_BOOT_ID", ""))
            if ready is not None and int(entry.get("__REALTIME_TIMESTAMP", "0")) <= ready:
                known += NO_PRINTER_YET
            if not any(who == name and pattern.search(message) for name, pattern in known):
                unknown.append("%s: %s" % (who, message))
        self.check(not unknown, "the journal's errors are all known ones: %s" % unknown)

    def compare(self):
        if self.options.answers:
            with open(self.options.answers, "w") as out:
                json.dump(self.answers, out, indent=1, sort_keys=True)
        if self.options.compare:
            with open(self.options.compare) as other:
                theirs = json.load(other)
            ours = json.loads(json.dumps(self.answers))
            self.check(ours == theirs, "the controller's answers equal those of %s: %s"
                       % (os.path.basename(self.options.compare), ours))

    def run(self):
        try:
            self.blanks = make_blanks(self.blank_dir)
            fatimage.make_stick(self.stick, [os.path.join(self.blank_dir, name + ".prn")
                                             for name, *_ in BLANKS])
            self.boot_to_serving()
            self.first_boot()
            self.counts("booted")
            self.print_blank()
            self.pull_and_replug()
            self.reboot()
            self.journal()
            self.compare()
        except (Failure, OSError) as failure:
            self.check(False, "the run went on to its end: %s" % failure)
            print(self.guest.console_tail())
        finally:
            self.guest.stop()
        stamp("%s figures: %s" % (self.arch, json.dumps(self.figures)))
        if self.failures:
            stamp("%d checks failed: %s" % (len(self.failures), "; ".join(self.failures)))
            return 1
        stamp("%s image: every check passed" % self.arch)
        return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--arch", choices=sorted(CONTROLLER_DEVICE), required=True)
    parser.add_argument("--image")
    parser.add_argument("--work", required=True)
    parser.add_argument("--quorpelctl", required=True)
    parser.add_argument("--blankinfo", required=True)
    parser.add_argument("--test-lp")
    parser.add_argument("--fuse-library")
    parser.add_argument("--printer-states")
    parser.add_argument("--answers")
    parser.add_argument("--compare")
    parser.add_argument("--fleet", action="store_true",
                        help="the image of a fleet's kiosk, made by quorpel-fleet, that joins "
                             "the fleet from its seed (--package is the kiosk package, "
                             "--blankset and --tally the host's tools)")
    parser.add_argument("--package")
    parser.add_argument("--blankset")
    parser.add_argument("--tally")
    options = parser.parse_args()
    if options.arch == "arm64" and not (options.test_lp and options.fuse_library
                                        and options.printer_states):
        parser.error("arm64 needs --test-lp, --fuse-library and --printer-states")
    os.makedirs(options.work, exist_ok=True)
    # Told to stop, the test ends as at a failure: its guests are stopped.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped by SIGTERM"))
    if options.fleet:
        if not (options.package and options.blankset and options.tally):
            parser.error("--fleet needs --package, --blankset and --tally")
        return FleetBoard(options).run()
    if not options.image:
        parser.error("--image is needed")
    return ImageTest(options).run()


if __name__ == "__main__":
    sys.exit(main())
