"""A fleet of one kiosk: the guest's journal shipped to a collector on the
host, and the prints tallied there.

The host runs two systemd-journal-remote instances on loopback ports and
nginx in front of them (Collector), with the package's example configuration
and map: nginx takes TLS, passes on only a client with a certificate of the
fleet CA that the map names, from the loopback address the map gives it, and
journal-remote keeps that address's upload in a file of its own. The
certificates are the README's, made on the host as the owner makes them
(Certificates), and those of an outsider: the same commands run again, so
another CA with the same names. The guest reaches the collector only through
qemu's restricted user network, at the one forwarded address
(harness.Guest.forward), by the collector's name, with systemd-journal-upload
set up as the README's fleet section says (join), its host name its
certificate's. The kiosk then prints: a
good print, a number with no blank, a print refused for paper out (on the
CUSE test printer of printer_states), and a blank replaced on the mounted
stick from inside the guest after it was counted. Once the upload has caught
up, quorpel-tally --directory on the host must list exactly these prints with
their pages, sheets, results and the one checksum mismatch, for the kiosk of
its certificate, nothing flagged. journalctl -x in
the guest must explain a print record with the catalog's text. Last, a print
followed seconds later by a power cut: after the boot the record is in the
guest's journal, and the collector counts it once.

    certificates = Certificates(work, commands); certificates.make()
    collector = Collector(work, certificates, examples)
    guest = Guest(..., forward=collector.port)
    collector.start(); join(test, collector)
    run(test, collector)   test: the running KioskTest, after the printer
                           states (their script is in the guest), the stick
                           "stick" with its three blanks pulled
    collector.stop()
"""

import csv
import io
import json
import os
import shlex
import socket
import subprocess
import time

import readme
from harness import Failure, Scenario, stamp, wait_for

PRINT_RECORD = "1c18747b69064251b89c1175789b6175"
JOURNAL_REMOTE = "/lib/systemd/systemd-journal-remote"
# systemd-journal-upload's place in the journal (DynamicUser= keeps its state
# under /var/lib/private).
UPLOAD_STATE = "/var/lib/private/systemd/journal-upload/state"
PRINTER_STATES = "/root/printer-test/printer-states.sh"
BLANKS = "/mnt/storage/blanks"
# Words of the catalog's entry for a print record, as journalctl -x shows it.
CATALOG_SUBJECT = "A print request of the kiosk controller: "
CATALOG_TEXT = "The controller board asked quorpeld to print blank number"
NO_BLANK = 9
# The README's paragraphs whose commands put a kiosk's certificates in place
# (with the owner's files in the current directory) and set up its upload.
KIOSK_CERTIFICATES = "`systemd-journal-upload` runs as a dynamic user"
KIOSK_UPLOAD = "**Each kiosk.**"
# The README's table of the kiosk's TLS files: the file the owner made, its
# name on the kiosk, owner and group, mode.
TLS_DIRECTORY = "/etc/quorpeld/tls"
KIOSK_TLS_FILES = [
    ("fleet-ca.pem", "fleet-ca.pem", "root:root", "644"),
    ("kiosk-1.pem", "kiosk.pem", "root:root", "644"),
    ("kiosk-1.key", "kiosk.key", "root:prometheus", "640"),
]
PRINT = 2
# The kiosk's host name: its certificate's first label.
KIOSK_HOST = "kiosk-1"


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def enable_network(agent):
    """The kiosk's network from DHCP (systemd-networkd), now and at every
    boot; returns once it is configured."""
    agent.write_file("/etc/systemd/network/50-kiosk.network",
                     "[Match]\nName=en*\n\n[Network]\nDHCP=ipv4\n")
    agent.run("systemctl enable --now systemd-networkd", timeout=120)
    # networkctl asks over D-Bus, which the kiosk does without; networkd
    # keeps its state in a file too.
    wait_for("the kiosk's network configured", lambda: "OPER_STATE=routable" in
             agent.output("cat /run/systemd/netif/state || true"), 120)


class Certificates:
    """The fleet's certificates, made on the host by the README's commands as
    the owner makes them, in a directory of their own; and an outsider's: the
    same commands in another directory, so another CA that signs the same
    names."""

    # The names the README's commands give the collector and the kiosk.
    COLLECTOR = "collector.fleet.example"
    KIOSK = "kiosk-1.fleet.example"

    def __init__(self, work, commands):
        self.commands = commands
        self.fleet = os.path.join(work, "fleet-tls")
        self.outsider = os.path.join(work, "outsider-tls")

    def make(self):
        for directory in (self.fleet, self.outsider):
            os.makedirs(directory)
            result = subprocess.run(["bash", "-euo", "pipefail", "-c", self.commands],
                                    cwd=directory, capture_output=True, text=True)
            if result.returncode != 0:
                raise Failure("the README's certificate commands failed in %s (status %d):\n%s%s"
                              % (directory, result.returncode, result.stdout, result.stderr))

    def path(self, name, outsider=False):
        """A file the commands made: fleet-ca.pem, kiosk-1.key, ..."""
        return os.path.join(self.outsider if outsider else self.fleet, name)


class Collector:
    """systemd-journal-remote on the host, two instances on loopback ports,
    one journal file per address its door connects from; the door is nginx
    with the package's example configuration (its ports, logs and the run's
    certificates put in) and map, which takes TLS on port and passes on only
    a client with a certificate of the fleet CA that the map names."""

    FRONT_EXAMPLE = "nginx-journal-remote.conf"
    MAP_EXAMPLE = "kiosks.map"
    # The packaged map's kiosk, and the file journal-remote writes for it.
    KIOSK_NAME = "kiosk-1.fleet.example"
    KIOSK_FILE = "remote-127.77.0.1.journal"
    INSTANCES = 2

    def __init__(self, work, certificates, examples):
        """examples: the directory of the package's fleet examples."""
        self.directory = os.path.join(work, "collector")
        self.certificates = certificates
        self.examples = examples
        self.map = os.path.join(examples, self.MAP_EXAMPLE)
        self.port = free_port()
        self.http_ports = [free_port() for _ in range(self.INSTANCES)]
        self.processes = []

    def front_configuration(self):
        with open(os.path.join(self.examples, self.FRONT_EXAMPLE)) as example:
            lines = example.read().splitlines(True)
        servers = "".join("        server 127.0.0.1:%d max_fails=0;\n" % port
                          for port in self.http_ports)
        edits = [("pid /run/nginx.pid;", "pid %s-nginx.pid;" % self.directory),
                 ("/var/log/nginx/", self.directory + "-nginx-"),
                 ("listen 19532 ssl ", "listen 127.0.0.1:%d ssl " % self.port),
                 ("/etc/quorpeld/tls/", self.certificates.fleet + "/"),
                 ("/etc/quorpeld/kiosks.map", self.map),
                 ("        hash $kiosk_address;\n", "        hash $kiosk_address;\n" + servers)]
        text = "".join(line for line in lines if not line.startswith("        listen [::]")
                       and not line.startswith("        server 127.0.0.1:1954")
                       and not (os.getuid() != 0 and line.startswith("user ")))
        for old, new in edits:
            if old not in text:
                raise Failure("the packaged %s has no %r" % (self.FRONT_EXAMPLE, old))
            text = text.replace(old, new)
        path = self.directory + "-nginx.conf"
        with open(path, "w") as out:
            out.write(text)
        return path

    def start(self):
        os.makedirs(self.directory, exist_ok=True)
        for n, port in enumerate(self.http_ports):
            self.spawn([JOURNAL_REMOTE, "--listen-http=127.0.0.1:%d" % port,
                        "--output=%s/" % self.directory, "--split-mode=host"], "-%d" % n, port)
        self.spawn(["nginx", "-c", self.front_configuration(), "-e",
                    self.directory + "-nginx-start.log", "-g", "daemon off;"], "-nginx", self.port)

    def spawn(self, command, log, port):
        self.processes.append(subprocess.Popen(
            command, stdin=subprocess.DEVNULL, stdout=open(self.directory + log + ".log", "ab"),
            stderr=subprocess.STDOUT))

        def listening():
            with socket.socket() as probe:
                return probe.connect_ex(("127.0.0.1", port)) == 0

        wait_for("%s listening on port %d" % (os.path.basename(command[0]), port), listening,
                 30, 0.1)

    def entries(self, *matches):
        """The collector's entries that match journalctl's field matches
        (FIELD=VALUE), in JSON."""
        result = subprocess.run(["journalctl", "--directory", self.directory, "-q", "-o", "json"]
                                + list(matches), capture_output=True, text=True)
        return [json.loads(line) for line in result.stdout.splitlines()]

    def stop(self):
        for process in reversed(self.processes):
            process.terminate()
            process.wait(30)
        self.processes = []


class Fleet(Scenario):
    def __init__(self, test, collector):
        super().__init__(test)
        self.collector = collector
        self.blanks = test.blanks

    # --- the kiosk's side --------------------------------------------------
    def setup(self):
        """Points the kiosk's journal at the collector as the README's fleet
        section does: its certificates in place, then its commands for each
        kiosk; the collector's name is the forwarded address, and the network
        comes from DHCP."""
        self.install_certificates()
        self.agent.run("echo '%s %s' >>/etc/hosts" % (self.guest.FORWARD_ADDRESS,
                                                       Certificates.COLLECTOR))
        enable_network(self.agent)
        self.readme_commands(KIOSK_UPLOAD, "/root", "set up the kiosk's upload")
        url = self.agent.output("systemd-analyze cat-config systemd/journal-upload.conf | "
                                "sed -n 's/^URL=//p' | tail -n 1").strip()
        self.check(url == "https://%s:%d" % (Certificates.COLLECTOR, self.guest.FORWARD_PORT),
                   "the kiosk uploads over HTTPS to the collector's name at the forwarded "
                   "port: %s" % url)

    def readme_commands(self, lead, directory, what):
        """Runs the README's commands after the paragraph lead, as root in
        the guest's directory."""
        self.agent.write_file("/root/fleet-steps.sh", readme.after(self.test.fleet_page, lead),
                              0o755)
        code, output, _ = self.agent.run("cd %s && bash -ex /root/fleet-steps.sh 2>&1"
                                         % directory, timeout=300, check=False)
        print(output.rstrip())
        self.test.require(code == 0, "the README's commands %s (status %d)" % (what, code))

    def install_certificates(self):
        """The owner's files for the kiosk copied into a directory of the
        guest, and put in place there by the README's commands: then as its
        table says."""
        incoming = "/root/fleet-tls"
        for made, _, _, _ in KIOSK_TLS_FILES:
            self.agent.copy_in(self.collector.certificates.path(made), "%s/%s" % (incoming, made),
                               0o600)
        self.readme_commands(KIOSK_CERTIFICATES, incoming, "put the kiosk's certificates "
                             "in place")
        self.agent.run("rm -r %s" % incoming)
        for _, name, owner, mode in KIOSK_TLS_FILES:
            path = "%s/%s" % (TLS_DIRECTORY, name)
            got = self.agent.run("stat -c '%%U:%%G %%a' %s" % path, check=False)[1].strip()
            self.check(got == "%s %s" % (owner, mode), "%s on the kiosk: %s (the README's table: "
                       "%s %s)" % (path, got or "missing", owner, mode))

    def print_records(self, since, boot=None):
        """The guest's print records since the time stamp (of the boot boot,
        as journalctl -b takes it; None: all boots): (QUORPEL_NUMBER,
        QUORPEL_RESULT, QUORPEL_CHECKSUM or None) of each."""
        text = self.agent.output(
            "journalctl -q --no-pager %s --since %s MESSAGE_ID=%s -o json "
            "--output-fields=QUORPEL_NUMBER,QUORPEL_RESULT,QUORPEL_CHECKSUM"
            % ("-b %s" % boot if boot else "", shlex.quote(since), PRINT_RECORD))
        records = []
        for line in text.splitlines():
            entry = json.loads(line)
            records.append((int(entry.get("QUORPEL_NUMBER", -1)), entry.get("QUORPEL_RESULT"),
                            entry.get("QUORPEL_CHECKSUM")))
        return records

    def wait_uploaded(self, since, count):
        """Waits until the guest holds count print records since the time
        stamp and systemd-journal-upload has sent every one of them: none
        comes after the place it keeps."""
        def caught_up():
            if len(self.print_records(since)) < count:
                return False
            state = self.agent.run("cat %s" % UPLOAD_STATE, check=False)[1]
            cursor = [line[len("LAST_CURSOR="):] for line in state.splitlines()
                      if line.startswith("LAST_CURSOR=")]
            if not cursor:
                return False
            later = self.agent.output(
                "journalctl -q --no-pager --after-cursor=%s MESSAGE_ID=%s -o cat | wc -l"
                % (shlex.quote(cursor[0]), PRINT_RECORD))
            return later.strip() == "0"

        wait_for("the upload of %d print records" % count, caught_up, 300, 2)

    def request(self, number, timeout=120):
        return self.guest.controller_request(PRINT, number, timeout)

    # --- the collector's side -----------------------------------------------
    def tally(self, since):
        """quorpel-tally --csv on the collector's directory: {blank: row}."""
        result = subprocess.run(
            [self.test.options.tally, "--utc", "--csv", "--since", since, "--kiosks",
             self.collector.map, "--directory", self.collector.directory],
            capture_output=True, text=True)
        self.check(result.returncode == 0, "quorpel-tally --directory on the collector (status "
                   "%d) %s" % (result.returncode, result.stderr.strip()))
        rows = list(csv.DictReader(io.StringIO(result.stdout)))
        print(result.stdout.rstrip())
        return {row["blank"]: row for row in rows if row["day"] != "total"}

    def tallied(self, rows, expected, what):
        """Compares the tally's rows with expected {blank: {column: value}},
        the columns not named being 0, and one kiosk: the guest, under its
        certificate, its records agreeing with it; and the collector's files:
        the one of the guest's address alone."""
        machine = self.agent.output("cat /etc/machine-id").strip()
        columns = ["prints", "pages", "sheets", "no-blank", "refused", "no-device", "no-file",
                   "write-failed", "read-failed", "mismatch"]
        got = {blank: {column: int(row.get(column, -1)) for column in columns}
               for blank, row in rows.items()}
        want = {blank: {column: values.get(column, 0) for column in columns}
                for blank, values in expected.items()}
        kiosks = {(row["kiosk"], row["machine_id"], row["hostname"], row["disagrees"])
                  for row in rows.values()}
        self.check(got == want, "%s: the tally lists exactly the kiosk's prints: %s (expected "
                   "%s)" % (what, got, want))
        self.check(kiosks == {(Collector.KIOSK_NAME, machine, KIOSK_HOST, "")},
                   "%s: one kiosk, its certificate's, with the guest's machine id and host "
                   "name, nothing flagged: %s" % (what, kiosks))
        # journal-remote sets a file aside as ADDRESS@....journal~ when it
        # finds it not closed cleanly (a collector stopped during an outage)
        # and archives a full one as ADDRESS@....journal: still the address's.
        files = sorted(os.listdir(self.collector.directory))
        stem = Collector.KIOSK_FILE[:-len(".journal")] + "@"
        self.check(Collector.KIOSK_FILE in files and
                   all(f == Collector.KIOSK_FILE or f.startswith(stem) for f in files),
                   "%s: the collector's files: %s (the guest's address alone)" % (what, files))

    # --- steps ------------------------------------------------------------
    def prints(self, since):
        """The four prints; returns what the tally must list for them."""
        answers = {}
        answers["good"] = self.request(1)
        answers["no blank"] = self.request(NO_BLANK)
        # Paper out on the CUSE test printer, then back to /dev/lp0.
        self.agent.output("%s setup" % PRINTER_STATES, timeout=300)
        self.test.wait_status("serving 3 blanks", 300)
        self.agent.output("%s state paper-out" % PRINTER_STATES)
        answers["paper out"] = self.request(PRINT)
        self.agent.output("%s teardown" % PRINTER_STATES, timeout=300)
        self.test.wait_status("serving 3 blanks", 300)
        # blank_003 is counted (2 pages, 2 sheets); now it is replaced on the
        # mounted stick by another form, as a careless hand at the kiosk would.
        cursor = self.agent.journal_cursor()
        self.agent.run("cp %s/blank_001.prn %s/blank_003.prn.new && "
                       "mv %s/blank_003.prn.new %s/blank_003.prn && sync" % ((BLANKS,) * 4))
        offset = os.path.getsize(self.guest.printer_file)
        answers["replaced"] = self.request(3)
        with open(self.guest.printer_file, "rb") as printed:
            printed.seek(offset)
            data = printed.read()
        self.check(answers == {"good": 0, "no blank": 1, "paper out": 1, "replaced": 0},
                   "the fleet's prints answer %s (good 0, no blank 1, paper out 1, replaced 0)"
                   % answers)
        self.check(data == self.blanks["blank_001"], "the replaced blank printed as it now is: "
                   "the bytes of blank_001.prn (%d bytes)" % len(data))
        # The answer may reach the controller before journald has stored
        # the line. (This journalctl passes over entries when --after-cursor
        # and -p are given together: the level is the line's own head.)
        def warnings():
            return [line for line in self.agent.journal("quorpeld", cursor).splitlines()
                    if "has changed since it was counted" in line]

        try:
            wait_for("the WARNING of the replaced blank", warnings, 60)
        except Failure:
            pass
        warning = warnings()
        self.check(len(warning) == 1 and warning[0].startswith("WARNING")
                   and "blank_003.prn" in warning[0],
                   "one WARNING names the replaced blank: %s" % warning)
        try:
            wait_for("four print records", lambda: len(self.print_records(since)) >= 4, 60)
        except Failure:
            pass
        records = self.print_records(since)
        self.check(sorted(records, key=str) == sorted(
            [(1, "printed", "match"), (NO_BLANK, "no-blank", None), (PRINT, "refused", None),
             (3, "printed", "mismatch")], key=str),
                   "the kiosk's journal holds one record per print: %s" % records)
        return {"blank_001.prn": {"prints": 1, "pages": 1, "sheets": 1},
                "blank_%03d.prn" % NO_BLANK: {"no-blank": 1},
                "blank_002.prn": {"refused": 1},
                "blank_003.prn": {"prints": 1, "pages": 2, "sheets": 2, "mismatch": 1}}

    def catalog(self):
        text = self.agent.output("journalctl -x -q --no-pager -n 1 MESSAGE_ID=%s"
                                 % PRINT_RECORD)
        self.check(CATALOG_SUBJECT in text and CATALOG_TEXT in text,
                   "journalctl -x explains a print record with the catalog's text: %r"
                   % text[:300])

    def cut_after_print(self, since, expected):
        """A print, a power cut 3 s later, a boot: the record held, and the
        collector counts the print once."""
        self.check(self.request(PRINT) == 0, "print blank %d before the power cut" % PRINT)
        time.sleep(3)
        self.guest.power_cut()
        started = time.monotonic()
        self.guest.start(keep_overlay=True)
        self.guest.plug_stick("stick", self.test.stick)
        self.guest.wait_ready(900)
        self.test.wait_status("serving 3 blanks", 600)
        stamp("boot after the cut to serving took %.0f s" % (time.monotonic() - started))
        held = [record for record in self.print_records(since, "-1")
                if record[0] == PRINT and record[1] == "printed"]
        self.check(len(held) == 1, "the record of the print 3 s before the power cut is in the "
                   "kiosk's journal after the boot: %s" % held)
        expected["blank_002.prn"].update({"prints": 1, "pages": 3, "sheets": 2})
        self.wait_uploaded(since, 5)
        rows = self.tally(since)
        self.tallied(rows, expected, "after the power cut")
        stamp("the collector holds %d print records, %d of them sent again after the cut "
              "(counted once by the tally)" % self.collected())

    def collected(self):
        """The print records in the collector's files and how many of them
        are copies of another (same boot, same time in it)."""
        result = subprocess.run(
            ["journalctl", "--directory", self.collector.directory, "-q", "-o", "json",
             "--output-fields=_BOOT_ID", "MESSAGE_ID=" + PRINT_RECORD],
            capture_output=True, text=True)
        origins = [(entry.get("_BOOT_ID"), entry.get("__MONOTONIC_TIMESTAMP"))
                   for entry in map(json.loads, result.stdout.splitlines())]
        return len(origins), len(origins) - len(set(origins))

    def teardown(self):
        self.guest.pull_stick("stick")
        self.test.wait_status("medium unmounted", 120)


def join(test, collector):
    """The kiosk joins the fleet of the running collector: its upload set up."""
    Fleet(test, collector).setup()


def run(test, collector):
    """The fleet's prints, after join."""
    started = time.monotonic()
    fleet = Fleet(test, collector)
    try:
        test.guest.plug_stick("stick", test.stick)
        test.wait_status("serving 3 blanks", 300)
        # The tally's window starts after every earlier print of the run.
        time.sleep(1)
        since = fleet.agent.output("date -u '+%Y-%m-%d %H:%M:%S'").strip()
        time.sleep(1)
        expected = fleet.prints(since)
        fleet.wait_uploaded(since, 4)
        rows = fleet.tally(since)
        fleet.tallied(rows, expected, "the four prints")
        fleet.catalog()
        fleet.cut_after_print(since, expected)
        fleet.teardown()
    except Failure as problem:
        fleet.check(False, "fleet: %s" % problem)
    stamp("the fleet took %.0f s" % (time.monotonic() - started))
