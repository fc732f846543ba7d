"""Kiosks that join the fleet from their cloud-init seed, with nothing typed
in them.

The owner's side is made on the host by quorpel-fleet as the package installs
it (init with the fleet's first blank set, made by quorpel-blankset from
documents, and an upgrade interval of a minute; the daemon's package and the
set published in the fleet's repository; package, kiosk) and started from the
files init wrote into the fleet directory (start_owner): the collector as
quorpel-fleet collector installs it (nginx's front with the map of the
kiosks' certificates and the CRL, journal-remote behind it), the repository
served over HTTP, Prometheus with the fleet's prometheus.yml (its kiosks from
the targets file that kiosk and revoke rewrite) and Alertmanager. Each kiosk
is a guest booted from the plain image with its seed.img as a second,
read-only disk (CIDATA); the guest agent only reads. Within bounds, each
kiosk must have its key and certificate from the seed with their owners and
modes, the fleet package, the daemon and the fleet's set from the
repository, serve the set (every count through the controller line), the
upload and node_exporter started by the fleet package's path unit, its print
records at the collector under its machine id and host name, and be scraped
by Prometheus under its name; quorpel-tally --kiosks names each record by
the certificate it came with. The seed's disk is never taken for the blank
stick. A guest without a seed boots with cloud-init off. Then:
- a second version of the fleet package (quorpel-fleet settings: another
  upgrade interval) is installed on both kiosks by unattended-upgrades from
  their own timers, which follow it, and both go on uploading;
- kiosk-c, whose seed holds a certificate of another CA, serves the set but
  its upload is refused at the front (nothing of it at the collector), and
  the pager gets QuorpeldKioskDown naming it (Prometheus cannot scrape it);
- quorpel-fleet revoke of the second kiosk and the collector's files
  installed again: its next upload must be refused at the front, its target
  leave Prometheus and its next print stay off the collector, while the
  first kiosk's next print arrives and it is still scraped;
- a print record sent with the first kiosk's certificate that claims the
  second's host name and machine id must be tallied under the first kiosk
  and flagged.
The figures (seconds from the start of qemu) are printed. The whole system
test runs this beside its own guest; alone:

    python3 tests/system/kiosk_test.py ... --seeded-only
"""

import csv
import fnmatch
import io
import json
import os
import random
import re
import shlex
import shutil
import signal
import socket
import subprocess
import threading
import time
import types

import yaml

import blanksets
import fleet
import owner
from fleet import free_port, PRINT_RECORD
from harness import Failure, Guest, stamp, wait_for

FLEET = "seeded"
# The names the guests' /etc/hosts give the forwarded address (the image's).
COLLECTOR = "collector.fleet.example"
FORMS = "forms.fleet.example"
FORMS_PORT = 80
KIOSKS = ["kiosk-a", "kiosk-b"]
# A kiosk of the fleet whose seed carries a certificate of another CA.
STRANGER = "kiosk-c"
# The fleet's first blank set, which its package depends on: blanks made by
# quorpel-blankset from documents of these pages each (simplex).
SET = "quorpel-blanks-forms"
SET_PAGES = {1: 1, 2: 3, 3: 2, 4: 5}
# The kiosks look for new settings and sets every minute, and every two once
# the fleet package's second version has come.
UPGRADES_EVERY = (1, 2)
NODE_EXPORTER_PORT = 9100
PACKAGE = "quorpel-fleet-" + FLEET
TLS = "/etc/quorpeld/tls"
# owner, group and mode of the kiosk's files once the seed is applied.
KIOSK_FILES = [("kiosk.key", "root:prometheus 640"), ("kiosk.pem", "root:root 644"),
               ("fleet-ca.pem", "root:root 644")]
SEED_SOURCE = "/etc/apt/sources.list.d/quorpel-fleet-seed.sources"
# Requests of the controller: page count, print, sheet count. A print of a
# number with no blank is answered 1 and logged as a print record.
PAGES, PRINT, SHEETS = 1, 2, 4
# The bounds, from the start of qemu, on a loaded machine (TCG).
BOOT_BOUND = 1200
ARRIVAL_BOUND = 300
UPGRADE_BOUND = 900
ALERT_BOUND = 900
# The alert for a kiosk Prometheus cannot scrape.
KIOSK_DOWN = "QuorpeldKioskDown"


def run_tool(command, env=None, what=None):
    result = subprocess.run(command, capture_output=True, text=True, env=env)
    if result.returncode != 0:
        raise Failure("%s failed (status %d): %s%s" % (what or " ".join(command),
                                                       result.returncode, result.stdout,
                                                       result.stderr))
    return result.stdout


class FleetDirectory:
    """The owner's fleet directory, made by quorpel-fleet from the package's
    files (package_files: the daemon's package unpacked)."""

    def __init__(self, work, package_files, daemon_package):
        self.path = os.path.join(work, "fleet")
        self.daemon_package = daemon_package
        self.tool = os.path.join(package_files, "usr/bin/quorpel-fleet")
        self.env = dict(os.environ, QUORPEL_FLEET_DATA=os.path.join(package_files,
                                                                    "usr/share/quorpeld"))

    def fleet(self, *arguments):
        return run_tool([self.tool] + list(arguments), self.env,
                        "quorpel-fleet %s" % " ".join(arguments))

    def make(self, kiosks, blank_set):
        """The fleet with its sets and kiosks; blank_set: the first set's
        package, published beside the daemon's."""
        self.fleet("init", self.path, "--fleet", FLEET, "--collector",
                   "%s:%d" % (COLLECTOR, Guest.FORWARD_PORT), "--forms", "http://" + FORMS,
                   "--sets", SET, "--upgrades-every", str(UPGRADES_EVERY[0]))
        # An image without the daemon takes it from the fleet's repository,
        # where the owner publishes it as a blank set.
        for deb in (self.daemon_package, blank_set):
            self.publish(deb)
        self.fleet("package", self.path)
        for name in kiosks:
            self.fleet("kiosk", self.path, name)

    def publish(self, deb):
        gnupg = os.path.join(self.path, "gnupg")
        run_tool(["reprepro", "-b", os.path.join(self.path, "repo"), "--silent", "includedeb",
                  "bookworm", deb], dict(os.environ, GNUPGHOME=gnupg),
                 "reprepro includedeb of %s" % os.path.basename(deb))
        subprocess.run(["gpgconf", "--homedir", gnupg, "--kill", "gpg-agent"], check=False)

    def file(self, *parts):
        return os.path.join(self.path, *parts)


class Collector(fleet.Collector):
    """The collector as quorpel-fleet collector installs it from the fleet
    directory (into a root of its own): nginx's stream front with its
    certificates, CRL and map of the kiosks, and journal-remote instances
    behind it, run as fleet.Collector runs the packaged front (the run's
    ports, INSTANCES of them)."""

    FRONT_EXAMPLE = "journal-remote.conf"

    def __init__(self, work, fleet_dir):
        self.root = os.path.join(work, "collector-root")
        self.fleet_dir = fleet_dir
        os.makedirs(self.root, exist_ok=True)
        self.install()
        super().__init__(work, types.SimpleNamespace(fleet=self.root + TLS),
                         os.path.join(self.root, "etc/nginx"))
        self.map = os.path.join(self.root, "etc/quorpeld/kiosks.map")

    def install(self):
        self.fleet_dir.fleet("collector", self.fleet_dir.path, "--root", self.root)

    def front_configuration(self):
        # The fleet's port is the one the guests reach.
        path = os.path.join(self.root, "etc/nginx", self.FRONT_EXAMPLE)
        with open(path) as front:
            if "listen %d ssl " % Guest.FORWARD_PORT not in front.read():
                raise Failure("quorpel-fleet's front does not listen on the fleet's port %d"
                              % Guest.FORWARD_PORT)
        return super().front_configuration()

    def reload(self):
        """The fleet directory's files installed again, and nginx's reload
        (its master is the last process): a new CRL or map in effect."""
        self.install()
        self.processes[-1].send_signal(signal.SIGHUP)

    def address(self, name):
        """The loopback address the map gives the kiosk's certificate."""
        with open(self.map) as lines:
            for line in lines:
                match = re.match(r'^"CN=%s" (127\.[0-9.]+);$' % re.escape(name), line.strip())
                if match:
                    return match.group(1)
        raise Failure("no line for %s in %s" % (name, self.map))


class Repository:
    """The fleet's repository (dists and pool of DIR/repo) on a loopback
    port, as any static web server serves it."""

    def __init__(self, work, fleet_dir):
        self.web = os.path.join(work, "forms-web")
        self.fleet_dir = fleet_dir
        self.port = free_port()
        self.process = None

    def start(self):
        os.makedirs(self.web, exist_ok=True)
        for part in ("dists", "pool"):
            os.symlink(self.fleet_dir.file("repo", part), os.path.join(self.web, part))
        self.process = subprocess.Popen(
            ["python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory", self.web,
             str(self.port)], stdin=subprocess.DEVNULL,
            stdout=open(self.web + ".log", "ab"), stderr=subprocess.STDOUT)

        def listening():
            with socket.socket() as probe:
                return probe.connect_ex(("127.0.0.1", self.port)) == 0

        wait_for("the fleet's repository served", listening, 30, 0.1)

    def stop(self):
        if self.process:
            self.process.terminate()
            self.process.wait(30)
            self.process = None


class Monitor(owner.Monitor):
    """Prometheus with the fleet directory's prometheus.yml (the kiosks from
    its targets file), its alerts and certificates, at the test's intervals;
    it resolves each kiosk's name to the loopback address its node_exporter
    is forwarded from (a hosts file of its own, in a mount namespace of its
    own)."""

    def __init__(self, work, fleet_dir, pager, addresses):
        super().__init__(work, fleet_dir.file("prometheus", "quorpeld-alerts.yml"), pager,
                         targets=[], tls={})
        self.fleet_dir = fleet_dir
        self.addresses = addresses

    def write_configuration(self):
        paths = super().write_configuration()
        with open(paths["prometheus"]) as ours:
            test = json.load(ours)
        with open(self.fleet_dir.file("prometheus", "prometheus.yml")) as written:
            text = written.read().replace(TLS + "/", self.fleet_dir.file("prometheus") + "/")
        configuration = yaml.safe_load(text)
        configuration["global"] = test["global"]
        configuration["rule_files"] = [self.rules]
        configuration["alerting"] = test["alerting"]
        with open(paths["prometheus"], "w") as out:
            json.dump(configuration, out, indent=2)
        self.hosts = os.path.join(self.directory, "hosts")
        with open(self.hosts, "w") as out:
            out.write("127.0.0.1 localhost\n")
            for name, address in self.addresses.items():
                out.write("%s %s\n" % (address, name))
        return paths

    def spawn(self, name, command, port):
        if name == "prometheus":
            command = ["unshare", "--mount", "sh", "-c",
                       'mount --bind "$0" /etc/hosts && exec "$@"', self.hosts] + command
        super().spawn(name, command, port)


def loopback_address():
    """A loopback address whose node_exporter port is free on the host."""
    while True:
        address = "127.%d.%d.%d" % (random.randint(1, 254), random.randint(0, 255),
                                    random.randint(1, 254))
        with socket.socket() as probe:
            try:
                probe.bind((address, NODE_EXPORTER_PORT))
                return address
            except OSError:
                continue


class Kiosk:
    """One guest booted from the image with its seed as a second disk (or
    from a whole disk image through the firmware of arch)."""

    def __init__(self, test, name, fleet_dir, collector, repository, address, disk=None,
                 arch="amd64"):
        self.test = test
        self.name = name
        self.work = os.path.join(test.seeded_work, name)
        os.makedirs(self.work)
        self.seed = os.path.join(self.work, "seed.img")
        if fleet_dir is not None:
            shutil.copyfile(fleet_dir.file("kiosks", name, "seed.img"), self.seed)
        forwards = {}
        if collector:
            forwards[Guest.FORWARD_PORT] = collector.port
        if repository:
            forwards[FORMS_PORT] = repository.port
        self.guest = Guest(None if disk else test.options.image, self.work, forwards=forwards,
                           host_forwards={(address, NODE_EXPORTER_PORT): NODE_EXPORTER_PORT}
                           if address else None,
                           disks=[self.seed] if fleet_dir is not None else None,
                           disk=disk, arch=arch)
        self.agent = self.guest.agent
        self.figures = {}
        self.started = None
        self.started_wall = None
        self.error = None

    def boot(self):
        """Starts qemu and waits for the end of the boot (with cloud-init's
        final stage, which runs after multi-user.target); in a thread."""
        try:
            self.started = time.monotonic()
            self.started_wall = time.time()
            self.guest.start()
            self.guest.wait_ready(BOOT_BOUND)
            self.figures["boot"] = time.monotonic() - self.started
        except Failure as problem:
            self.error = problem

    def since_start(self):
        return time.monotonic() - self.started

    def output(self, command):
        return self.agent.run(command, check=False)[1]

    def cloud_init_cost(self):
        """cloud-init's units as systemd-analyze blame gives them: {unit: s}."""
        costs = {}
        for line in self.output("systemd-analyze blame --no-pager").splitlines():
            parts = line.split()
            if len(parts) == 2 and parts[1].startswith("cloud-"):
                costs[parts[1]] = seconds(parts[0])
        return costs


def stick_rule_lines(package_files, properties):
    """The lines of the package's udev rule for the stick whose every match
    (SUBSYSTEM==, ENV{KEY}==) a block device with these udev properties
    meets, as udev would take it when it is added."""
    # What the package installs as /etc/udev/rules.d/90-quorpeld.rules on a
    # stick kiosk.
    path = os.path.join(package_files, "usr/share/quorpeld/setup/90-quorpeld.rules")
    with open(path) as rules:
        lines = [line.strip() for line in rules if line.strip() and not line.startswith("#")]
    if not lines:
        raise Failure("no udev rule in %s" % path)
    device = dict(properties, ACTION="add", SUBSYSTEM="block")
    taken = []
    for line in lines:
        meets = True
        for key, operator, value in re.findall(r'(ACTION|SUBSYSTEM|ENV\{\w+\})\s*(==|!=)\s*"([^"]*)"',
                                               line):
            key = key[4:-1] if key.startswith("ENV{") else key
            matched = fnmatch.fnmatchcase(device.get(key, ""), value)
            meets = meets and (matched if operator == "==" else not matched)
        if meets:
            taken.append(line)
    return taken


def seconds(text):
    """systemd-analyze's span ("1min 2.345s", "850ms") in seconds."""
    total = 0.0
    for part in text.split():
        for suffix, factor in (("min", 60), ("ms", 0.001), ("us", 0.000001), ("s", 1)):
            if part.endswith(suffix):
                try:
                    total += float(part[:-len(suffix)]) * factor
                except ValueError:
                    pass
                break
    return total


class Seeded:
    def __init__(self, test):
        self.test = test
        self.check = test.check
        self.work = test.seeded_work
        self.fleet_dir = FleetDirectory(self.work, test.package_files, test.options.package)
        self.collector = None
        self.repository = None
        self.pager = None
        self.monitor = None
        self.kiosks = []
        self.figures = []

    def start_owner(self, addresses):
        """The owner's side, from what quorpel-fleet init wrote into the
        fleet directory."""
        self.collector = Collector(self.work, self.fleet_dir)
        self.collector.start()
        self.repository = Repository(self.work, self.fleet_dir)
        self.repository.start()
        self.pager = owner.Pager()
        self.pager.start()
        self.monitor = Monitor(self.work, self.fleet_dir, self.pager, addresses)
        self.monitor.start()

    def stop_owner(self):
        for part in (self.monitor, self.pager, self.repository, self.collector):
            if part is not None:
                part.stop()

    # --- the checks of one kiosk ----------------------------------------
    def seed_applied(self, kiosk, from_image=False):
        """from_image: the fleet package came with the kiosk's image, the
        daemon too."""
        name = kiosk.name
        code, status, _ = kiosk.agent.run("cloud-init status --long", check=False)
        result = kiosk.output("cat /run/cloud-init/result.json")
        try:
            errors = json.loads(result)["v1"]["errors"]
        except (ValueError, KeyError):
            errors = ["no result: %r" % result]
        self.check(code == 0 and "status: done" in status and not errors,
                   "%s: cloud-init applied the seed without an error: %s %s"
                   % (name, " ".join(status.split()), errors))
        self.check(kiosk.output("hostname").strip() == name,
                   "%s: the host name from the seed" % name)
        for file_name, wanted in KIOSK_FILES:
            path = "%s/%s" % (TLS, file_name)
            got = kiosk.output("stat -c '%%U:%%G %%a' %s" % path).strip()
            self.check(got == wanted, "%s: %s is %s (wanted %s)" % (name, path, got or "missing",
                                                                    wanted))
        with open(self.fleet_dir.file("kiosks", name, "kiosk.pem")) as issued:
            certificate = issued.read().strip()
        self.check(kiosk.output("cat %s/kiosk.pem" % TLS).strip() == certificate,
                   "%s: its certificate is the one quorpel-fleet issued to it" % name)
        packages = kiosk.output("dpkg-query -W -f '${Package} ${Status}\\n' quorpeld %s"
                                % PACKAGE)
        self.check(packages.count("install ok installed") == 2,
                   "%s: the daemon and the fleet package installed from the %s: %s"
                   % (name, "image" if from_image else "fleet's repository",
                      " ".join(packages.split())))
        self.check(kiosk.agent.run("test -e %s" % SEED_SOURCE, check=False)[0] != 0,
                   "%s: the seed's source is gone, the fleet package's own is in place" % name)

    def seed_disk(self, kiosk):
        """The seed's disk is a disk labelled CIDATA that nothing of the
        daemon's mounts."""
        name = kiosk.name
        device = kiosk.output("blkid -L CIDATA").strip()
        self.check(device in ("/dev/vdb", "/dev/vdb1"), "%s: the seed is the second disk: %s"
                   % (name, device))
        properties = dict(line.split("=", 1) for line in kiosk.output(
            "udevadm info -q property %s" % shlex.quote(device or "/none")).splitlines()
            if "=" in line)
        taken = stick_rule_lines(self.test.package_files, properties)
        self.check(properties.get("ID_FS_LABEL") == "CIDATA" and not taken
                   and "mnt-storage" not in properties.get("SYSTEMD_WANTS", ""),
                   "%s: the package's udev rule for the stick takes no disk with the seed's "
                   "properties (label %s): %s" % (name, properties.get("ID_FS_LABEL"), taken))
        mounts = kiosk.output("findmnt -rn -S %s -o TARGET; findmnt -rn /mnt/storage -o SOURCE"
                              % shlex.quote(device or "/none")).split()
        self.check(mounts == [], "%s: neither the seed is mounted nor anything on "
                   "/mnt/storage: %s" % (name, mounts))

    def fleet_units(self, kiosk):
        def active():
            states = kiosk.output("systemctl is-active systemd-journal-upload "
                                  "prometheus-node-exporter").split()
            return states == ["active", "active"]

        try:
            wait_for("the upload and node_exporter of %s" % kiosk.name, active, ARRIVAL_BOUND, 2)
            ok = True
        except Failure:
            ok = False
        triggered = kiosk.output("systemctl show -P ActiveState quorpel-fleet-identity.path; "
                                 "journalctl -q -b -u quorpel-fleet-identity.service -o cat "
                                 "| head -n 3")
        self.check(ok, "%s: the upload and node_exporter started by themselves (%s)"
                   % (kiosk.name, " ".join(triggered.split())))

    def print_collected(self, kiosk, number):
        """One print request on the controller line; its record must reach
        the collector under the kiosk's machine id and host name."""
        machine = kiosk.output("cat /etc/machine-id").strip()
        kiosk.figures.setdefault("print request", kiosk.since_start())
        answer = kiosk.guest.controller_request(PRINT, number, 120)
        self.check(answer == 1, "%s: print of blank %d, which it has not: %s" % (
            kiosk.name, number, answer))

        def arrived():
            return [entry for entry in self.collector.entries(
                "_MACHINE_ID=" + machine, "MESSAGE_ID=" + PRINT_RECORD)
                if entry.get("QUORPEL_NUMBER") == str(number)]

        try:
            records = wait_for("%s's print record at the collector" % kiosk.name, arrived,
                               ARRIVAL_BOUND, 1)
            kiosk.figures.setdefault("print record at the collector", kiosk.since_start())
        except Failure:
            records = []
        self.check(len(records) == 1 and records[0].get("_HOSTNAME") == kiosk.name,
                   "%s: its print record is at the collector under its machine id and name: %s"
                   % (kiosk.name, [(r.get("_HOSTNAME"), r.get("QUORPEL_RESULT"))
                                   for r in records]))
        return machine

    def scraped(self, kiosk):
        query = 'up{job="%s",kiosk="%s"} == 1' % (owner.JOB, kiosk.name)
        try:
            found = wait_for("Prometheus to scrape %s" % kiosk.name,
                             lambda: self.monitor.query(query), ARRIVAL_BOUND, 1)
            instance = found[0][0].get("instance")
            if "first scrape" not in kiosk.figures:
                kiosk.figures["first scrape"] = self.first_scrape(kiosk)
        except Failure:
            instance = None
        self.check(instance == "%s:%d" % (kiosk.name, NODE_EXPORTER_PORT),
                   "%s: Prometheus scrapes it under its name from the targets file: %s"
                   % (kiosk.name, instance))

    def first_scrape(self, kiosk):
        """When Prometheus first scraped the kiosk with success, from the
        samples of up it keeps: seconds from the start of qemu."""
        result = self.monitor.api("query", query='up{job="%s",kiosk="%s"}[1h]'
                                  % (owner.JOB, kiosk.name))["result"]
        times = [float(when) for series in result for when, value in series["values"]
                 if value == "1"]
        return min(times) - kiosk.started_wall if times else None

    def tallied(self, machines, flagged=None):
        """quorpel-tally --kiosks on the collector: each kiosk's record under
        its certificate's name, with its machine id and host name; flagged:
        {kiosk: rows (machine id, host name, blank, no-blank, disagrees)}
        more that it must list."""
        result = subprocess.run([self.test.options.tally, "--utc", "--csv", "--kiosks",
                                 self.collector.map, "--directory", self.collector.directory],
                                capture_output=True, text=True)
        rows = [row for row in csv.DictReader(io.StringIO(result.stdout))
                if row.get("day") != "total"]
        got = sorted((row.get("kiosk"), row.get("machine_id"), row.get("hostname"),
                      row.get("blank"), row.get("no-blank"), row.get("disagrees"))
                     for row in rows)
        want = [(name, machine, name, "blank_%03d.prn" % number, "1", "")
                for name, (machine, number) in machines.items()]
        for name, more in (flagged or {}).items():
            want += [(name,) + row for row in more]
        self.check(result.returncode == 0 and got == sorted(want),
                   "quorpel-tally names each kiosk's records by its certificate: %s "
                   "(wanted %s) %s" % (got, sorted(want), result.stderr.strip()))
        return rows

    def revoked(self, kiosk, others, number):
        """quorpel-fleet revoke of kiosk and the collector's files installed
        again (nginx reloaded): its next upload is refused at the front, its
        target leaves Prometheus, its print stays off the collector; the
        others go on."""
        name = kiosk.name

        def restarts():
            return upload_restarts(kiosk)

        before = restarts()
        cursor = kiosk.agent.journal_cursor()
        self.fleet_dir.fleet("revoke", self.fleet_dir.path, name)
        self.collector.reload()
        # nginx's old worker closes the upload it carries (the front's
        # worker_shutdown_timeout); the upload starts again and meets the
        # CRL: refused, it ends and starts again once more.
        try:
            wait_for("%s's upload refused after the revoke" % name,
                     lambda: restarts() >= before + 2, ARRIVAL_BOUND, 2)
            refused = True
        except Failure:
            refused = False
        lines = kiosk.agent.journal("systemd-journal-upload", cursor).splitlines()
        self.check(refused, "%s: its upload after the revoke is refused at the front and "
                   "starts again (restarts %d, then %d): %s"
                   % (name, before, restarts(), lines[-2:]))
        query = 'up{job="%s",kiosk="%s"}' % (owner.JOB, name)
        try:
            wait_for("%s's target gone from Prometheus" % name,
                     lambda: not self.monitor.query(query), ARRIVAL_BOUND, 1)
            gone = True
        except Failure:
            gone = False
        self.check(gone, "%s: its target is gone from Prometheus after the revoke" % name)
        # The record is in the kiosk's journal before the upload's next
        # try, which must be refused too.
        machine, tried = self.print_refused(kiosk, number, "after the revoke")
        self.check(tried, "%s: its upload tried again after the print and was refused" % name)
        # The others' records still arrive: a later one of each is there
        # before the revoked kiosk's print is looked for.
        for other, other_number in others:
            self.print_collected(other, other_number)
            self.scraped(other)
        late = [entry for entry in self.collector.entries("_MACHINE_ID=" + machine)
                if entry.get("QUORPEL_NUMBER") == str(number)]
        self.check(not late, "%s: its print after the revoke is not at the collector: %d"
                   % (name, len(late)))

    def print_refused(self, kiosk, number, what):
        """A print request of a blank the kiosk has not, whose upload the
        front refuses: returns the kiosk's machine id and whether the upload
        tried (and ended) once more after it."""
        machine = kiosk.output("cat /etc/machine-id").strip()
        answer = kiosk.guest.controller_request(PRINT, number, 120)
        self.check(answer == 1, "%s: print of blank %d %s: %s" % (kiosk.name, number, what,
                                                                  answer))
        printed = upload_restarts(kiosk)
        try:
            wait_for("%s's upload tried again after its print" % kiosk.name,
                     lambda: upload_restarts(kiosk) > printed, ARRIVAL_BOUND, 2)
            return machine, True
        except Failure:
            return machine, False

    def forged(self, sender, claimed, claimed_machine, number):
        """A print record sent to the front with sender's certificate that
        claims another kiosk's host name and machine id."""
        kiosk_dir = self.fleet_dir.file("kiosks", sender)
        record = "".join("%s=%s\n" % field for field in [
            ("__REALTIME_TIMESTAMP", "%d" % (time.time() * 1000000)),
            ("__MONOTONIC_TIMESTAMP", "%d" % random.randint(10 ** 6, 10 ** 9)),
            ("_BOOT_ID", "%032x" % random.getrandbits(128)),
            ("_MACHINE_ID", claimed_machine), ("_HOSTNAME", claimed),
            ("MESSAGE", "a print record of %s claiming %s" % (sender, claimed)),
            ("PRIORITY", "6"), ("MESSAGE_ID", PRINT_RECORD),
            ("QUORPEL_NUMBER", str(number)), ("QUORPEL_BLANK", "blank_%03d.prn" % number),
            ("QUORPEL_RESULT", "printed"), ("QUORPEL_PAGES", "1"), ("QUORPEL_SHEETS", "1")])
        path = os.path.join(self.work, "forged.export")
        with open(path, "w") as out:
            out.write(record + "\n")
        run_tool(["curl", "--silent", "--show-error", "--fail", "--max-time", "30",
                  "--resolve", "%s:%d:127.0.0.1" % (COLLECTOR, self.collector.port),
                  "--cacert", self.fleet_dir.file("collector", "fleet-ca.pem"),
                  "--cert", os.path.join(kiosk_dir, "kiosk.pem"),
                  "--key", os.path.join(kiosk_dir, "kiosk.key"),
                  "-H", "Content-Type: application/vnd.fdo.journal", "--data-binary", "@" + path,
                  "https://%s:%d/upload" % (COLLECTOR, self.collector.port)],
                 what="curl of a record with %s's certificate" % sender)
        wait_for("the forged record at the collector", lambda: [
            entry for entry in self.collector.entries("_MACHINE_ID=" + claimed_machine)
            if entry.get("QUORPEL_NUMBER") == str(number)], ARRIVAL_BOUND, 1)

    # --- the fleet's sets and settings -------------------------------------
    def make_set(self):
        """The fleet's first set: a package made by quorpel-blankset build
        straight from PostScript documents of SET_PAGES pages."""
        if not self.test.options.blankset:
            raise Failure("the seeded kiosks need quorpel-blankset for the fleet's set")
        paths = blanksets.write_documents(os.path.join(self.work, "documents"), SET_PAGES,
                                          "fleet")
        output = os.path.join(self.work, "sets")
        os.makedirs(output)
        run_tool([self.test.options.blankset, "build"] + paths +
                 ["--name", SET[len("quorpel-blanks-"):], "--version", "1", "--output", output],
                 what="quorpel-blankset build of the fleet's set")
        deb = os.path.join(output, "%s_1_all.deb" % SET)
        if not os.path.isfile(deb):
            raise Failure("quorpel-blankset build made no %s" % deb)
        return deb

    def serves_set(self, kiosk):
        """The fleet's set, which came with the fleet package: every count
        through the controller line is its document's."""
        wanted = "serving %d blanks" % len(SET_PAGES)
        try:
            wait_for("%s to serve the fleet's set" % kiosk.name, lambda: kiosk.agent.unit_property(
                "quorpeld", "StatusText") == wanted, ARRIVAL_BOUND, 2)
            kiosk.figures.setdefault("serving the fleet's set", kiosk.since_start())
        except Failure:
            pass
        answers = {number: (kiosk.guest.controller_request(PAGES, number, 60),
                            kiosk.guest.controller_request(SHEETS, number, 60))
                   for number in SET_PAGES}
        self.check(answers == {number: (pages, pages) for number, pages in SET_PAGES.items()},
                   "%s: serves the fleet's set from the repository (%r): pages and sheets %s"
                   % (kiosk.name, kiosk.agent.unit_property("quorpeld", "StatusText"),
                      sorted(answers.items())))

    def upgraded(self, kiosks, numbers):
        """A second version of the fleet package (the kiosks' upgrade
        interval changed) published: unattended-upgrades installs it on
        every kiosk by its own timers, and each goes on uploading (a print
        of numbers' blank each after it); returns the tally's rows of those
        prints, {kiosk: [row]}."""
        more = {}
        published = time.monotonic()
        self.fleet_dir.fleet("settings", self.fleet_dir.path, "--upgrades-every",
                             str(UPGRADES_EVERY[1]))
        self.fleet_dir.fleet("package", self.fleet_dir.path)
        for kiosk, number in zip(kiosks, numbers):
            def version():
                return kiosk.output("dpkg-query -W -f '${Version} ${Status}' %s" % PACKAGE)

            try:
                wait_for("%s to upgrade its fleet package" % kiosk.name,
                         lambda: version() == "2 install ok installed", UPGRADE_BOUND, 5)
                kiosk.figures.setdefault("fleet package 2 installed, from its publishing",
                                         time.monotonic() - published)
            except Failure:
                pass
            how = kiosk.output("journalctl -q -b -u apt-daily-upgrade.service -o cat | tail -n 3")
            self.check(version() == "2 install ok installed",
                       "%s: the fleet package's second version installed by unattended-upgrades "
                       "(%s): %s" % (kiosk.name, version(), " ".join(how.split())))
            calendar = kiosk.output("systemctl show -P TimersCalendar apt-daily.timer")
            self.check(":00/%d:00" % UPGRADES_EVERY[1] in calendar,
                       "%s: its upgrade timer follows the new setting: %s"
                       % (kiosk.name, calendar.strip()))
            more.setdefault(kiosk.name, []).append(
                (self.print_collected(kiosk, number), kiosk.name, "blank_%03d.prn" % number,
                 "1", ""))
        return more

    def stranger_seed(self):
        """STRANGER's seed as the fleet made it, with the key and
        certificate of a kiosk of another fleet's CA in place of its own:
        the seed image made again from its files as quorpel-fleet makes it."""
        other = FleetDirectory(self.work, self.test.package_files, None)
        other.path = os.path.join(self.work, "other-fleet")
        other.fleet("init", other.path, "--fleet", "other", "--collector",
                    "%s:%d" % (COLLECTOR, Guest.FORWARD_PORT), "--forms", "http://" + FORMS)
        other.fleet("kiosk", other.path, STRANGER)
        self.fleet_dir.fleet("kiosk", self.fleet_dir.path, STRANGER)
        ours = self.fleet_dir.file("kiosks", STRANGER)
        user_data = os.path.join(ours, "seed", "user-data")
        with open(user_data) as text:
            seed = text.read()
        for name in ("kiosk.key", "kiosk.pem"):
            with open(os.path.join(ours, name)) as mine, \
                    open(other.file("kiosks", STRANGER, name)) as theirs:
                block = lambda pem: "".join("      " + line for line in pem.splitlines(True))
                mine_block, theirs_block = block(mine.read()), block(theirs.read())
            if mine_block not in seed:
                raise Failure("%s's %s is not in its seed as written" % (STRANGER, name))
            seed = seed.replace(mine_block, theirs_block)
        with open(user_data, "w") as text:
            text.write(seed)
        remake_seed_image(ours)

    def site_names(self, name):
        """The test network's names of the collector and the repository
        (the forwarded address) for kiosk name, as a site's DNS would give
        them: a line of its seed appended to its /etc/hosts (the image of a
        board has none of the test's)."""
        kiosk_dir = self.fleet_dir.file("kiosks", name)
        user_data = os.path.join(kiosk_dir, "seed", "user-data")
        with open(user_data) as text:
            config = yaml.safe_load(text)
        config["write_files"].insert(0, {
            "path": "/etc/hosts", "append": True,
            "content": "%s %s %s\n" % (Guest.FORWARD_ADDRESS, COLLECTOR, FORMS)})
        with open(user_data, "w") as text:
            text.write("#cloud-config\n" + yaml.safe_dump(config, sort_keys=False))
        remake_seed_image(kiosk_dir)

    def stranger_refused(self, kiosk, number):
        """A kiosk with a certificate of another CA serves its blanks, but
        the front refuses its upload (its print never reaches the
        collector), Prometheus cannot scrape it, and the alert for a kiosk
        that cannot be scraped names it."""
        name = kiosk.name
        self.serves_set(kiosk)
        with open(self.fleet_dir.file("kiosks", name, "kiosk.pem")) as issued:
            self.check(kiosk.output("cat %s/kiosk.pem" % TLS).strip() != issued.read().strip(),
                       "%s: holds the other CA's certificate, not the one the fleet issued" % name)
        machine, tried = self.print_refused(kiosk, number, "which it has not")
        lines = kiosk.agent.journal("systemd-journal-upload").splitlines()
        self.check(tried and any("fail" in line.lower() for line in lines),
                   "%s: its upload is refused at the front and tried again (restarts %d): %s"
                   % (name, upload_restarts(kiosk), lines[-2:]))
        arrived = self.collector.entries("_MACHINE_ID=" + machine)
        self.check(not arrived, "%s: nothing of it is at the collector: %d records"
                   % (name, len(arrived)))

        def named():
            with self.pager.lock:
                return [alert for arrived, state, alert_name, alert in self.pager.received
                        if alert_name == KIOSK_DOWN and state == "firing"
                        and arrived > kiosk.started
                        and alert.get("labels", {}).get("kiosk") == name]

        try:
            wait_for("the pager to get %s for %s" % (KIOSK_DOWN, name), named, ALERT_BOUND, 1)
            kiosk.figures.setdefault("%s at the pager" % KIOSK_DOWN, kiosk.since_start())
        except Failure:
            pass
        self.check(named(), "%s: the pager gets %s naming it (it got %s)"
                   % (name, KIOSK_DOWN, self.pager.names()))

    def board(self, name, build_image, arch, devices):
        """A board's kiosk from a whole disk image that holds the fleet
        package, made by build_image(fleet directory) once the fleet is
        made, booted through its firmware with its seed; devices(kiosk)
        gives it what a board has plugged in once it is up. It joins the
        fleet with nothing typed: its set served, its print record at the
        collector under its certificate, scraped under its name."""
        started = time.monotonic()
        self.fleet_dir.make([name], self.make_set())
        self.site_names(name)
        image = build_image(self.fleet_dir.path)
        self.figures.append("%s: its fleet image built in %.0f s"
                            % (name, time.monotonic() - started))
        address = loopback_address()
        self.start_owner({name: address})
        kiosk = Kiosk(self.test, name, self.fleet_dir, self.collector, self.repository,
                      address, disk=image, arch=arch)
        try:
            kiosk.boot()
            if kiosk.error:
                raise Failure("%s did not boot: %s\n%s" % (name, kiosk.error,
                                                           kiosk.guest.console_tail(30)))
            devices(kiosk)
            self.seed_applied(kiosk, from_image=True)
            self.fleet_units(kiosk)
            self.serves_set(kiosk)
            kiosk.figures["cloud-init"] = kiosk.cloud_init_cost()
            machine = self.print_collected(kiosk, 9)
            self.scraped(kiosk)
            self.tallied({name: (machine, 9)})
        finally:
            if self.test.failures and kiosk.guest.process is not None:
                print(tail(os.path.join(kiosk.work, "qemu.log"), 20))
                print(kiosk.guest.console_tail(30))
            kiosk.guest.stop()
            self.stop_owner()
        self.figures.append("%s: %s" % (name, ", ".join(
            "%s %s" % (what, format_figure(value)) for what, value in kiosk.figures.items())))
        return self.figures

    def unseeded(self, kiosk):
        """The image without a seed: cloud-init stays off."""
        status = kiosk.output("cloud-init status").strip()
        self.check("disabled" in status, "without a seed cloud-init is off: %s" % status)
        self.check(not kiosk.cloud_init_cost(), "without a seed no cloud-init unit runs: %s"
                   % kiosk.cloud_init_cost())
        kiosk.figures["userspace"] = userspace(kiosk)

    def run(self, baseline=True):
        started = time.monotonic()
        self.fleet_dir.make(KIOSKS, self.make_set())
        self.stranger_seed()
        addresses = {name: loopback_address() for name in KIOSKS + [STRANGER]}
        self.start_owner(addresses)
        self.kiosks = [Kiosk(self.test, name, self.fleet_dir, self.collector, self.repository,
                             addresses[name]) for name in KIOSKS]
        stranger = Kiosk(self.test, STRANGER, self.fleet_dir, self.collector, self.repository,
                         addresses[STRANGER])
        plain = Kiosk(self.test, "no-seed", None, None, None, None) if baseline else None
        guests = self.kiosks + [stranger] + ([plain] if plain else [])
        try:
            threads = [threading.Thread(target=kiosk.boot) for kiosk in guests]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
            for kiosk in guests:
                if kiosk.error:
                    raise Failure("%s did not boot: %s\n%s" % (kiosk.name, kiosk.error,
                                                               kiosk.guest.console_tail(30)))
                stamp("%s booted in %.0f s" % (kiosk.name, kiosk.figures["boot"]))
            if plain:
                self.unseeded(plain)
                plain.guest.stop()
            machines = {}
            for number, kiosk in enumerate(self.kiosks, 7):
                self.seed_applied(kiosk)
                self.seed_disk(kiosk)
                self.fleet_units(kiosk)
                self.serves_set(kiosk)
                kiosk.figures["cloud-init"] = kiosk.cloud_init_cost()
                kiosk.figures["userspace"] = userspace(kiosk)
                machines[kiosk.name] = (self.print_collected(kiosk, number), number)
            for kiosk in self.kiosks:
                self.scraped(kiosk)
            self.tallied(machines)
            self.check(len({machine for machine, _ in machines.values()}) == len(machines),
                       "each kiosk has its own machine id")
            more = self.upgraded(self.kiosks, [9, 10])
            self.stranger_refused(stranger, 14)
            first, last = self.kiosks
            self.revoked(last, [(first, 12)], 11)
            self.forged(first.name, last.name, machines[last.name][0], 13)
            more[first.name] += [
                (machines[first.name][0], first.name, "blank_012.prn", "1", ""),
                (machines[last.name][0], last.name, "blank_013.prn", "0", "hostname+machine-id")]
            self.tallied(machines, more)
        finally:
            if self.test.failures:
                for kiosk in guests:
                    print("---- %s: qemu %s; its output (end):" % (kiosk.name, qemu_state(kiosk)))
                    print(tail(os.path.join(kiosk.work, "qemu.log"), 20))
                    if kiosk.guest.process is not None and kiosk.guest.process.poll() is None:
                        print("---- %s: cloud-init's log and units (end)" % kiosk.name)
                        try:
                            print(kiosk.output("tail -n 40 /var/log/cloud-init-output.log; "
                                               "systemctl --failed --no-pager"))
                        except Failure as problem:
                            print("(none: %s)" % problem)
                        print(kiosk.guest.console_tail(20))
            for kiosk in guests:
                kiosk.guest.stop()
            self.stop_owner()
        for kiosk in guests:
            self.figures.append("%s: %s" % (kiosk.name, ", ".join(
                "%s %s" % (what, format_figure(value)) for what, value in kiosk.figures.items())))
        self.figures.append("seeded kiosks took %.0f s" % (time.monotonic() - started))
        return self.figures


def upload_restarts(kiosk):
    """How often systemd has started the kiosk's upload again."""
    value = kiosk.agent.unit_property("systemd-journal-upload", "NRestarts")
    return int(value) if value.isdigit() else 0


def remake_seed_image(kiosk_dir):
    """The kiosk's seed.img made again from its seed's files, as
    quorpel-fleet kiosk makes it."""
    image = os.path.join(kiosk_dir, "seed.img")
    os.unlink(image)
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    run_tool(["mformat", "-i", image, "-C", "-f", "1440", "-v", "CIDATA", "::"], env)
    run_tool(["mcopy", "-i", image] + [os.path.join(kiosk_dir, "seed", name)
                                       for name in ("user-data", "meta-data")] + ["::"], env)


def qemu_state(kiosk):
    process = kiosk.guest.process
    if process is None:
        return "stopped by the test"
    if process.poll() is None:
        return "running (pid %d)" % process.pid
    return "gone with status %d" % process.returncode


def tail(path, lines):
    try:
        with open(path, errors="replace") as text:
            return "".join(text.readlines()[-lines:])
    except OSError as problem:
        return "(%s)" % problem


def userspace(kiosk):
    """The userspace part of systemd-analyze's boot time, in seconds."""
    text = kiosk.output("systemd-analyze time --no-pager")
    for part in text.replace("=", "+").split("+"):
        if "(userspace)" in part:
            return seconds(part.replace("(userspace)", ""))
    return None


def format_figure(value):
    if isinstance(value, dict):
        return "{%s}" % ", ".join("%s %.1f s" % item for item in sorted(value.items()))
    if value is None:
        return "none"
    return "%.1f s" % value


def board(test, name, build_image, arch, devices):
    """A board's kiosk of a fleet from its whole disk image (Seeded.board);
    test as for run, returns the figures."""
    test.seeded_work = os.path.join(test.work, "fleet-board")
    os.makedirs(test.seeded_work, exist_ok=True)
    return Seeded(test).board(name, build_image, arch, devices)


def run(test):
    """test: a KioskTest that has not booted its own guest (package_files
    unpacked); returns the figures."""
    test.seeded_work = os.path.join(test.work, "seeded")
    os.makedirs(test.seeded_work, exist_ok=True)
    return Seeded(test).run()
