#!/usr/bin/env python3
"""The whole kiosk on a real init: a Debian 12 guest with systemd and udev,
set up by the README's kiosk commands (the package's set-up from a preseeded
answer), served on its second UART, printing to its parallel port, with a
vfat stick labelled BLANKS plugged and pulled through QMP.

    python3 tests/system/kiosk_test.py --image DIR --package DEB \
        --quorpelctl build/quorpelctl --readme README.md --work DIR

Exits 0 when every check passed, 1 otherwise; on a failure it prints the
guest's journal of the daemon and the medium unit, the console's end and what
the host saw.
"""

import argparse
import json
import os
import re
import shlex
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Checks, Failure, Guest, stamp, wait_for  # noqa: E402
import printer_states  # noqa: E402
import fatimage  # noqa: E402
import faults  # noqa: E402
import fleet  # noqa: E402
import blanksets  # noqa: E402
import health  # noqa: E402
import upload  # noqa: E402
import readme  # noqa: E402
import seeded  # noqa: E402

# The blanks on the stick: name, Ghostscript device, pages, duplex, sheets.
BLANKS = [
    ("blank_001", "pxlmono", 1, False, 1),
    ("blank_002", "pxlmono", 3, True, 2),
    ("blank_003", "pxlcolor", 2, False, 2),
]
# The lines of "journalctl -u quorpeld -p err" on a healthy kiosk.
EXPECTED_ERRORS = [
    "Error wait descriptor of file",
    "Can not opened specification file or file is empty.",
]
# Messages of the daemon and the journal priority each must arrive with.
PRIORITIES = [
    ("Can not opened specification file or file is empty.", 3),
    ("Error wait descriptor of file", 3),
    ("The specification file has not been opened or file is empty.", 4),
    ("Has been read 3 blanks from directory.", 5),
    ("Store new specification file", 7),
]
# The check of the stick at its mount (systemd-fsck for LABEL=BLANKS), the
# line that ends a sound check, and the temporary file that the repair test
# cross-links with blanksInfo.txt.
FSCK_UNIT = faults.LABEL_UNIT
FSCK_SOUND = "The medium /dev/disk/by-label/BLANKS has been checked, it is sound."
CROSS_LINKED = "/blanks/blanksInfo.txt.tmp.1.1.1"
# At least this long without any systemd job before the stick goes in.
IDLE_SECONDS = 90


def make_blanks(directory):
    os.makedirs(directory, exist_ok=True)
    made = {}
    for name, device, pages, duplex, _ in BLANKS:
        source = os.path.join(directory, name + ".ps")
        with open(source, "w") as ps:
            ps.write("%!PS\n/Helvetica findfont 24 scalefont setfont\n")
            ps.write("1 1 %d { 72 700 moveto (%s page ) show 3 string cvs show showpage } for\n"
                     % (pages, name))
        target = os.path.join(directory, name + ".prn")
        subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=" + device,
                        "-sOutputFile=" + target, source], check=True)
        with open(target, "rb") as prn:
            data = prn.read()
        if duplex:
            end = data.index(b"\n") + 1
            data = data[:end] + b"@PJL SET DUPLEX=ON\n" + data[end:]
            with open(target, "wb") as prn:
                prn.write(data)
        made[name] = data
    return made


class KioskTest(Checks):
    def __init__(self, options):
        self.options = options
        self.work = options.work
        # The package's own files, for the host's side of the fleet.
        self.package_files = os.path.join(self.work, "package-files")
        examples = os.path.join(self.package_files, "usr/share/doc/quorpeld/examples")
        self.alert_rules = os.path.join(examples, "prometheus/quorpeld-alerts.yml")
        # The pages of docs/ whose commands and words the test holds the
        # kiosk to.
        docs = options.docs or os.path.join(os.path.dirname(os.path.abspath(options.readme)), "docs")
        self.kiosk_page = os.path.join(docs, "kiosk.md")
        self.fleet_page = os.path.join(docs, "fleet.md")
        self.collector = fleet.Collector(self.work, fleet.Certificates(
            self.work, readme.marked(self.fleet_page, "fleet certificates")),
            os.path.join(examples, "fleet")) if options.tally else None
        self.publisher = blanksets.Publisher(self.work) if options.blankset else None
        # The host scrapes the guest's node_exporter through this port.
        self.scrape_port = fleet.free_port()
        self.guest = Guest(options.image, self.work,
                           forward=self.collector.port if self.collector else None,
                           forwards={blanksets.WEB_PORT: self.publisher.port}
                           if self.publisher else None,
                           host_forwards={self.scrape_port: health.NODE_EXPORTER_PORT})
        self.agent = self.guest.agent
        self.failures = []
        self.times = {}
        self.notes = []
        self.stick = os.path.join(self.work, "stick.img")
        self.blank_dir = os.path.join(self.work, "blanks")
        self.figures = None
        self.health_figures = None
        self.upload_figures = None
        self.set_figures = None
        self.seeded_figures = None

    # --- checks -----------------------------------------------------------
    def ctl(self, *request, timeout_ms=20000):
        answer = self.quorpelctl(*request, timeout_ms=timeout_ms)
        self.notes.append("quorpelctl %s -> %s" % (" ".join(map(str, request)), answer))
        return answer

    def status_text(self):
        return self.agent.unit_property("quorpeld", "StatusText")

    def wait_status(self, text, timeout):
        return wait_for("status \"%s\"" % text, lambda: self.status_text() == text, timeout)

    # --- steps -------------------------------------------------------------
    def boot(self):
        started = time.monotonic()
        self.guest.start()
        self.guest.wait_ready(900)
        stamp("guest booted in %.0f s" % (time.monotonic() - started))
        self.boot_done = time.monotonic()
        # The image leaves apt's timers on for the seeded kiosks, whose fleet
        # package sets them; this kiosk's scenarios run apt themselves.
        self.agent.run("systemctl mask --now apt-daily.timer apt-daily-upgrade.timer")

    def deploy(self):
        """Follows the README's kiosk commands literally, as root in /root:
        the package sets the kiosk up from the preseeded answers."""
        self.agent.copy_in(self.options.package,
                           "/root/" + os.path.basename(self.options.package), 0o644)
        self.line_settings = self.agent.output("stty -g -F /dev/ttyS1").strip()
        steps = readme.marked(self.options.readme, "kiosk steps")
        self.agent.write_file("/root/kiosk-steps.sh", steps, 0o755)
        started = time.monotonic()
        code, output, errors = self.agent.run("cd /root && bash -ex ./kiosk-steps.sh 2>&1",
                                              timeout=1200, check=False)
        self.ready_at = time.monotonic()
        print(output.rstrip())
        self.require(code == 0, "the README's kiosk steps ran (status %d)" % code)
        stamp("README steps up to a ready daemon took %.0f s" % (self.ready_at - started))

        self.check(self.agent.unit_property("quorpeld", "ActiveState") == "active",
                   "quorpeld is active once the installation returned")
        exec_start = self.agent.unit_property("quorpeld", "ExecStart")
        self.check("--controller=/dev/ttyS1 --printer=/dev/lp0 --sources=/mnt/storage/blanks "
                   "--metrics=/run/quorpeld/metrics/quorpeld.prom " in exec_start,
                   "the daemon runs with the preseeded answer and the defaults: %s" % exec_start)
        self.check(self.agent.output("systemctl is-enabled quorpeld").strip() == "enabled",
                   "the package enabled the daemon")
        self.check(self.agent.run("grep -q BLANKS /etc/fstab", check=False)[0] != 0,
                   "the set-up leaves /etc/fstab alone")
        requires = self.agent.unit_property("mnt-storage.mount", "Requires")
        # systemctl quotes a name with an escape in it.
        self.check(FSCK_UNIT in shlex.split(requires),
                   "the package's mount of the stick requires its check: %s" % requires)
        self.check(self.status_text() == "serving 0 blanks",
                   "status without a medium: %r" % self.status_text())
        user = self.agent.run("getent passwd quorpeld", check=False)[1]
        self.check(user.startswith("quorpeld:") and "nologin" in user,
                   "the package made the system user quorpeld")
        self.check(self.agent.run("test -c /dev/lp0", check=False)[0] == 0, "/dev/lp0 exists")

    def documents(self):
        """The kiosk's page and the manual page tell what this kiosk shows."""
        with open(self.kiosk_page, encoding="utf-8") as source:
            readme = " ".join(source.read().split())
        # The running unit as this Debian rates it, and the packaged one as
        # the package test rates it offline.
        for command, phrase in (
                ("systemd-analyze security quorpeld", "rates the running unit %s"),
                ("systemd-analyze security --offline=true "
                 "/usr/lib/systemd/system/quorpeld.service", "rates it %s")):
            security = self.agent.run(command + " 2>&1", check=False)[1]
            found = re.search(r"Overall exposure level for quorpeld.service: ([0-9.]+)", security)
            figure = found.group(1) if found else "none"
            self.check(phrase % figure in readme,
                       "the kiosk's page quotes what %s gives: %s" % (command, figure))
        # The fstab line stands twice on the page: in the steps by hand and
        # where the medium is explained.
        with open(self.kiosk_page, encoding="utf-8") as source:
            fstab = {" ".join(line.replace("echo '", "").split("'")[0].split())
                     for line in source if "LABEL=BLANKS" in line}
        self.check(len(fstab) == 1, "the kiosk's page gives one fstab line: %s" % sorted(fstab))
        # The udev line the page quotes is the one the kiosk runs.
        quoted = re.search(r"`(ENV\{SYSTEMD_WANTS\}[^`]*)`", readme)
        rule = self.agent.output("cat /etc/udev/rules.d/90-quorpeld.rules")
        self.check(quoted is not None and quoted.group(1) in rule,
                   "the installed udev rule holds the line the kiosk's page quotes: %s"
                   % (quoted.group(1) if quoted else None))
        manual = " ".join(self.agent.output("zcat /usr/share/man/man8/quorpeld.8.gz").split())
        for line in EXPECTED_ERRORS:
            self.check(line in readme, "the kiosk's page names the ERR line %r" % line)
            self.check(line in manual, "the manual names the ERR line %r" % line)

    def controller(self):
        self.check(self.ctl("good", timeout_ms=5000) == "no answer",
                   "the first system-good request after the start stays unanswered")
        self.check(self.ctl("good") == "253", "the next system-good request is answered")
        self.check(self.ctl("pages", 1) == "0", "without a medium blank 1 has no pages")

    def idle_then_plug(self, first):
        if first:
            remaining = IDLE_SECONDS - (time.monotonic() - self.ready_at)
            if remaining > 0:
                stamp("idle for %.0f s before the stick goes in" % remaining)
                time.sleep(remaining)
            # A start job for the medium's mount that is still queued would
            # mount a stick by chance.
            wait_for("no systemd job queued", lambda: not self.agent.output(
                "systemctl list-jobs --no-legend").strip(), 600)
            stamp("idle %.0f s since the daemon was ready, no systemd job queued"
                  % (time.monotonic() - self.ready_at))
        cursor = self.agent.journal_cursor()
        started = time.monotonic()
        self.guest.plug_stick("stick", self.stick)
        try:
            self.wait_status("serving 3 blanks", 300)
        except Failure:
            self.check(False, "a stick plugged into the running kiosk is served")
            print(self.agent.output(
                "systemctl list-units --all --no-pager 'mnt-storage.mount' "
                "'dev-disk-by\\x2dlabel-BLANKS.device' quorpeld-medium.service; "
                "systemctl status --no-pager quorpeld | tail -n 3"))
            raise
        took = time.monotonic() - started
        stamp("hot-plug to \"serving 3 blanks\" took %.1f s" % took)
        self.times["hot-plug to serving (%s plug)" % ("first" if first else "second")] = took
        self.check(True, "a stick plugged into the running kiosk is served")
        return cursor

    def counts_and_print(self):
        for index, (name, _, pages, _, sheets) in enumerate(BLANKS, 1):
            self.check(self.ctl("pages", index) == str(pages), "pages of %s: %d" % (name, pages))
            self.check(self.ctl("sheets", index) == str(sheets), "sheets of %s: %d" % (name, sheets))
        offset = os.path.getsize(self.guest.printer_file)
        self.check(self.ctl("print", 2, timeout_ms=120000) == "0", "print blank 2")
        with open(self.guest.printer_file, "rb") as printed:
            printed.seek(offset)
            data = printed.read()
        self.check(data == self.blanks["blank_002"],
                   "the printer received exactly blank_002.prn (%d of %d bytes)"
                   % (len(data), len(self.blanks["blank_002"])))

    def stored(self, plug_cursor, expected):
        # The scan that the mount notice started has ended with the status.
        self.agent.wait_journal("quorpeld", r"Has been read 3 blanks from directory\.", 60,
                                plug_cursor)
        stored = "Store new specification file" in self.agent.journal("quorpeld", plug_cursor)
        self.check(stored == expected, "the daemon %s blanksInfo.txt on this plug"
                   % ("wrote" if expected else "took the counts from"))

    def pulled_stick(self):
        self.guest.pull_stick("stick")
        info = fatimage.read_text(self.stick, "/blanks/blanksInfo.txt")
        records = sorted(line.split() for line in (info or "").splitlines())
        expected = sorted([name + ".prn", pages, sheets] for name, _, pages, _, sheets in BLANKS)
        self.check([[r[0], int(r[2]), int(r[3])] for r in records if len(r) == 4] == expected
                   and len(records) == len(BLANKS),
                   "blanksInfo.txt is whole on the pulled stick: %r" % info)
        code, found = fatimage.fsck_faults(self.stick)
        self.check(not found and code in (0, 1),
                   "fsck.fat -n (status %d) finds no fault but the pulled stick's dirty flag: %s"
                   % (code, found))
        self.wait_status("medium unmounted", 120)
        self.check(True, "status after the pull: medium unmounted")
        self.check(self.ctl("pages", 1) == "0", "pages of blank 1 after the pull: 0")
        self.check(self.ctl("print", 1) == "1", "print of blank 1 after the pull fails: 1")

    def repair(self):
        """A stick cross-linked as a pull inside the rename of blanksInfo.txt
        leaves it (a second entry that starts at its first cluster) is
        repaired by the check at its next mount, and served right."""
        if self.status_text() != "serving 3 blanks":
            self.agent.run("systemctl start quorpeld", timeout=300)
            self.wait_status("serving 3 blanks", 300)
        self.guest.pull_stick("stick")
        self.wait_status("medium unmounted", 120)
        shared = fatimage.cross_link(self.stick, "/blanks/blanksInfo.txt", CROSS_LINKED)
        _, found = fatimage.fsck_faults(self.stick)
        self.require(any("share clusters" in line for line in found),
                     "the host cross-linked %s with blanksInfo.txt (cluster %d, %d bytes): "
                     "fsck.fat -n says %s" % (CROSS_LINKED, shared.cluster, shared.size, found))
        cursor = self.agent.journal_cursor()
        self.guest.plug_stick("stick", self.stick)
        self.wait_status("serving 3 blanks", 300)
        check = self.agent.journal(FSCK_UNIT, cursor)
        print(check.rstrip())
        self.check("share clusters" in check and "Filesystem was changed" in check
                   and FSCK_SOUND in check,
                   "the check at the mount repaired the shared clusters and found the stick "
                   "sound afterwards")
        daemon = self.agent.journal("quorpeld", cursor)
        rewritten = "Store new specification file" in daemon
        for index, (name, _, pages, _, sheets) in enumerate(BLANKS, 1):
            self.check(self.guest.controller_request(1, index) == pages
                       and self.guest.controller_request(4, index) == sheets,
                       "the repaired stick: pages and sheets of %s: %d, %d" % (name, pages, sheets))
        self.guest.pull_stick("stick")
        code, found = fatimage.fsck_faults(self.stick)
        self.check(not found and code in (0, 1),
                   "the repaired stick, served and pulled: fsck.fat -n (status %d) finds no "
                   "fault but the dirty flag: %s" % (code, found))
        records = faults.parse_records(fatimage.read_text(self.stick, "/blanks/blanksInfo.txt"))
        expected = {(name + ".prn", pages, sheets) for name, _, pages, _, sheets in BLANKS}
        self.check(records is not None and {(r[0], r[2], r[3]) for r in records} == expected,
                   "the repaired stick holds the whole blanksInfo.txt (%s by the daemon): %s"
                   % ("rewritten" if rewritten else "kept", records))
        stamp("the check truncated %s" % ("blanksInfo.txt: the daemon analysed the blanks again"
                                          if rewritten else "the second entry, "
                                          + CROSS_LINKED))

    def reboot(self):
        started = time.monotonic()
        self.guest.reboot(900)
        self.wait_status("serving 3 blanks", 600)
        self.times["reboot to serving"] = time.monotonic() - started
        stamp("reboot with the stick in to \"serving 3 blanks\" took %.0f s"
              % self.times["reboot to serving"])
        # A raw request frame (page count, command 1) as a later scenario
        # may send one.
        self.check(self.guest.controller_request(1, 3) == 2,
                   "pages of blank 3 after the reboot, by a raw request frame")

    def orderly_stop(self):
        self.agent.run("systemctl stop quorpeld", timeout=120)
        code = self.agent.unit_property("quorpeld", "ExecMainStatus")
        self.check(code == "0", "exit status of the orderly stop: %s" % code)
        self.check(self.agent.run("test -e /tmp/quorpeld", check=False)[0] != 0,
                   "the pipe is removed at the stop")
        settings = self.agent.output("stty -g -F /dev/ttyS1").strip()
        self.check(settings == self.line_settings,
                   "the line has its settings back: %s" % settings)

    def journal(self):
        errors = self.agent.journal("quorpeld", options="-p err").splitlines()
        others = [line for line in errors if not any(text in line for text in EXPECTED_ERRORS)]
        self.check(not others, "journalctl -u quorpeld -p err holds only the two expected lines: "
                   "%s" % others)
        for text in EXPECTED_ERRORS:
            self.check(any(text in line for line in errors), "ERR line seen: %s" % text)
        entries = []
        for line in self.agent.output("journalctl -q -u quorpeld -o json "
                                      "--output-fields=PRIORITY,MESSAGE").splitlines():
            entry = json.loads(line)
            message = entry.get("MESSAGE", "")
            if isinstance(message, list):
                message = bytes(message).decode(errors="replace")
            entries.append((entry.get("PRIORITY"), message))
        for text, priority in PRIORITIES:
            levels = {level for level, message in entries if text in message}
            self.check(levels == {str(priority)},
                       "priority of \"%s\": %s" % (text, sorted(levels) or "not seen"))

    def in_fleet(self):
        """The kiosk in a fleet: its prints at the collector (unless only the
        health is asked for), then its health at the owner's side."""
        self.collector.certificates.make()
        self.collector.start()
        try:
            fleet.join(self, self.collector)
            if self.options.upload_only:
                health.Health(self, self.collector, self.scrape_port).node_exporter()
            else:
                if not self.options.health_only:
                    fleet.run(self, self.collector)
                self.health_figures = health.run(self, self.collector, self.scrape_port)
            if not (self.options.health_only or self.options.fleet_only):
                self.upload_figures = upload.run(self, self.collector, self.scrape_port)
        finally:
            self.collector.stop()

    def diagnose(self):
        print("---- what the host saw")
        for note in self.notes[-20:]:
            print("  " + note)
        print("---- guest console (end)")
        print(self.guest.console_tail())
        try:
            print("---- journalctl -u quorpeld -u quorpeld-medium -u mnt-storage.mount")
            print(self.agent.output("journalctl -q --no-pager -u quorpeld -u quorpeld-medium "
                                    "-u mnt-storage.mount -o short-monotonic | tail -n 150",
                                    timeout=120))
        except Failure as problem:
            print("(no journal: %s)" % problem)

    def seeded(self):
        """The kiosks that join the fleet from their seed, beside this
        test's own guest."""
        try:
            self.seeded_figures = seeded.run(self)
        except Failure as problem:
            if str(problem) not in self.failures:
                self.failures.append(str(problem))
                stamp("FAIL: %s" % problem)
        except Exception as problem:  # noqa: BLE001 - reported as a failure of the run
            self.failures.append("the seeded kiosks: %r" % problem)
            stamp("FAIL: the seeded kiosks: %r" % problem)
            raise

    def run_seeded(self):
        """Only the kiosks that join the fleet from their seed; no guest of
        the test's own."""
        subprocess.run(["dpkg-deb", "-x", self.options.package, self.package_files], check=True)
        self.seeded()
        return self.report()

    def run(self):
        if self.options.seeded_only:
            return self.run_seeded()
        only = (self.options.faults_only or self.options.health_only or self.options.sets_only
                or self.options.upload_only or self.options.fleet_only)
        fleet_of_seeds = None
        try:
            subprocess.run(["dpkg-deb", "-x", self.options.package, self.package_files],
                           check=True)
            # The whole run has the seeded kiosks boot and join their fleet
            # while this guest goes through its scenarios.
            if not only and self.options.blankset:
                fleet_of_seeds = threading.Thread(target=self.seeded, name="seeded")
                fleet_of_seeds.start()
            self.blanks = make_blanks(self.blank_dir)
            fatimage.make_stick(self.stick, [os.path.join(self.blank_dir, name + ".prn")
                                             for name, *_ in BLANKS])
            started = time.monotonic()
            self.boot()
            self.times["boot"] = time.monotonic() - started
            self.deploy()
            self.times["boot to ready"] = self.ready_at - started
            if self.options.fleet_only and self.options.test_lp:
                # The fleet's paper-out print uses the printer states' script.
                printer_states.install(self.agent, self.options)
            if not only:
                self.documents()
                self.controller()
                plug = self.idle_then_plug(first=True)
                self.counts_and_print()
                self.stored(plug, True)
                self.pulled_stick()
                plug = self.idle_then_plug(first=False)
                self.stored(plug, False)
                self.check(self.ctl("sheets", 2) == "2", "sheets of blank 2 after the second plug")
                self.reboot()
                self.orderly_stop()
                self.journal()
                if self.options.test_lp:
                    # Its refused and stopped prints log ERR lines.
                    printer_states.run(self)
                self.repair()
            # Faults make ERR lines and restarts after power cuts: after the
            # checks of the journal and the restarts.
            if not (self.options.health_only or self.options.sets_only
                    or self.options.upload_only or self.options.fleet_only):
                self.figures = faults.run(self, self.options.fault_pulls,
                                          self.options.fault_cuts, self.options.fault_blanks,
                                          self.options.fault_seed)
            if (self.collector and self.options.test_lp and not self.options.faults_only
                    and not self.options.sets_only):
                self.in_fleet()
            # The kiosk serves blank sets from here on, no stick.
            if self.publisher and not (self.options.faults_only or self.options.health_only
                                       or self.options.upload_only or self.options.fleet_only):
                self.set_figures = blanksets.run(self, self.publisher, self.options.blankset,
                                                 self.options.fault_seed)
        except Failure as problem:
            if str(problem) not in self.failures:
                self.failures.append(str(problem))
                stamp("FAIL: %s" % problem)
        finally:
            if fleet_of_seeds is not None:
                fleet_of_seeds.join()
            if self.failures:
                self.diagnose()
            self.guest.stop()
        return self.report()

    def report(self):
        for figures in (self.seeded_figures or []):
            print("seeded: " + figures)
        print("timings: " + ", ".join("%s %.1f s" % item for item in self.times.items()))
        for figures in (self.figures, self.set_figures):
            if figures:
                print(figures)
        if self.health_figures:
            print("health: " + "; ".join(self.health_figures))
        if self.upload_figures:
            print("upload: " + "; ".join(self.upload_figures))
        if self.failures:
            print("%d check(s) failed:" % len(self.failures))
            for failure in self.failures:
                print("  " + failure)
            return 1
        print("system test passed")
        return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--image", required=True)
    parser.add_argument("--package", required=True)
    parser.add_argument("--quorpelctl", required=True)
    parser.add_argument("--readme", required=True)
    # Default: docs/ beside the README.
    parser.add_argument("--docs")
    parser.add_argument("--work", required=True)
    # The printer states: the CUSE test printer and its script.
    parser.add_argument("--test-lp")
    parser.add_argument("--printer-states")
    # The fault campaign: blankinfo built for the host, how many pulls and
    # power cuts, blanks on its stick, the seed (default: a new one, printed).
    parser.add_argument("--blankinfo", required=True)
    parser.add_argument("--fault-pulls", type=int, default=3)
    parser.add_argument("--fault-cuts", type=int, default=1)
    parser.add_argument("--fault-blanks", type=int, default=12)
    parser.add_argument("--fault-seed", type=int,
                        default=int.from_bytes(os.urandom(4), "little"))
    # The fleet: quorpel-tally built for the host (without it, no fleet).
    parser.add_argument("--tally")
    parser.add_argument("--faults-only", action="store_true",
                        help="after the set-up and the first plug, only the fault campaign")
    parser.add_argument("--health-only", action="store_true",
                        help="after the set-up, only the fleet's set-up and the health")
    parser.add_argument("--upload-only", action="store_true",
                        help="after the set-up, only the fleet's set-up and the upload's outage")
    parser.add_argument("--fleet-only", action="store_true",
                        help="after the set-up, only the fleet's prints and the health")
    # The blank sets: quorpel-blankset built for the host (without it, no
    # sets); the power cut's instant is drawn with the fault seed.
    parser.add_argument("--blankset")
    parser.add_argument("--sets-only", action="store_true",
                        help="after the set-up, only the blank sets")
    parser.add_argument("--seeded-only", action="store_true",
                        help="only the kiosks that join the fleet from their cloud-init seed")
    options = parser.parse_args()
    return KioskTest(options).run()


if __name__ == "__main__":
    sys.exit(main())
