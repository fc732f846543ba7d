"""Blank sets published once and served by the kiosk: set packages made with
quorpel-blankset, in an apt repository signed with a key this test makes,
installed on the kiosk by apt and unattended-upgrades.

The host (Publisher) makes a signing key and a second key of nobody the kiosk
trusts (gpg in a temporary GNUPGHOME, no passphrase), a reprepro repository
signed with the first (SignWith), and serves it with a static web server on a
loopback port, which the guest reaches through qemu's restricted network at
Guest.FORWARD_ADDRESS, port WEB_PORT. The kiosk (SetTest.setup_kiosk)
switches to sets: the daemon's --sources is the set link, the stick hooks go,
its Debian sources are set aside (it has no route to Debian), a deb822 source
names the repository with Signed-By the exported public key alone, and
unattended-upgrades takes the repository's origin and label. Then:
- set 1 (12 blanks) installed with apt-get: every count served through the
  controller line equals blankinfo's of set 1 on the host;
- set 2 (blank 5 changed, 13 added, 12 removed) published and installed by
  unattended-upgrade while a host thread asks page and sheet counts all
  through the switch: the answers are set 1's, then a few 0s, then set 2's;
  every count then equals set 2's; quorpel-blankset rollback serves set 1;
- the repository re-signed with the other key: apt-get update refuses it and
  unattended-upgrade installs nothing; a package changed after the signing:
  apt refuses it for its hash; fixed, the 60 blanks of set 3 are installed
  and timed, and the disk the sets take measured;
- a set package made by hand around a refused blank: its configuration fails,
  the old set goes on serving, the ERR line and the refused record are in the
  journal;
- a power cut at a random instant (the seed's) of the install of set 4 (12
  blanks made by quorpel-blankset build straight from PostScript and PDF
  documents, counting the documents' pages, over set 3; once it serves, a
  blank of it printed through the controller reaches the printer byte for
  byte), and one of set 5 (60 blanks over set 4) at a random
  instant of its quorpel-blankset apply: after the boot every count is the old
  set's or every count the new set's, and the next dpkg --configure -a and
  apt-get run completes, serving the new set (apt-get install --reinstall
  after a cut in dpkg's unpack).

    publisher = Publisher(work); Guest(..., forwards={WEB_PORT: publisher.port})
    run(test, publisher, blankset, seed)   test: the running KioskTest (package
                           deployed, no stick in); blankset: the host's tool;
                           returns the figures
"""

import json
import os
import random
import re
import shutil
import subprocess
import threading
import time

import faults
import fleet
from harness import Failure, Scenario, stamp, wait_for

SET_NAME = "forms"
PACKAGE = "quorpel-blanks-" + SET_NAME
SET_RECORD = "7b45e9c319d543ba9171dae9f0796a2d"
# The repository: its Release fields (unattended-upgrades matches them) and
# where the guest finds it.
ORIGIN = "Quorpel test publisher"
LABEL = "Quorpel blanks"
CODENAME = "kiosk"
WEB_PORT = 80
# The kiosk's side.
SOURCES = "/etc/apt/sources.list.d/quorpel-blanks.sources"
KEYRING = "/etc/apt/keyrings/quorpel-blanks.gpg"
UPGRADES = "/etc/apt/apt.conf.d/51quorpel-blanks"
# The daemon's options as the package writes them from its answers, and the
# stick's set-up that it drops for a set kiosk.
SETUP_DROPIN = "/etc/systemd/system/quorpeld.service.d/debconf.conf"
STICK_FILES = ["/etc/systemd/system/mnt-storage.mount", "/etc/systemd/system/quorpeld-medium.service",
               "/etc/udev/rules.d/90-quorpeld.rules",
               "'/etc/systemd/system/systemd-fsck@dev-disk-by\\x2dlabel-BLANKS.service.d'"]
# The stick's mount point when the kiosk takes a stick again: its mount
# unit's name holds an escape.
STICK_AGAIN = "/media/kiosk-forms"
LIVE = "/var/lib/quorpeld/blanks"
SETS = "/var/lib/quorpeld/sets"
PACKAGED = "/usr/share/quorpel-blanks"
APT = "DEBIAN_FRONTEND=noninteractive apt-get -q -y"
# The sets: {number: version of blank_bytes}. Set 2 changes blank 5, adds
# blank 13 and removes blank 12; the counts of those three differ between the
# sets, so that an answer tells which set gave it.
SET_1 = {number: 0 for number in range(1, 13)}
SET_2 = {number: {5: 1}.get(number, 0) for number in range(1, 14) if number != 12}
SET_3 = {number: 3 for number in range(1, 61)}
# Set 4 is made from documents by quorpel-blankset build itself: 12 of them,
# PostScript and PDF by turns, of these pages each.
SET_4_PAGES = {number: 1 + number % 5 for number in range(1, 13)}
SET_5 = {number: 5 for number in range(1, 61)}
# The hand-made set: set 1 with blank 3 cut short.
HANDMADE = "handmade"
BROKEN = 3
# Requests of the controller: page count, print, sheet count.
PAGES, PRINT, SHEETS = 1, 2, 4
# apt-get install in the background, timed in the guest: the command's
# start, the start and end of quorpel-blankset apply, its end (seconds since
# the epoch) and its exit status; its output after that line.
TIMED_INSTALL = r"""
rm -f /run/quorpel-install.status
systemd-run --quiet --unit=quorpel-set-install --setenv=DEBIAN_FRONTEND=noninteractive \
    sh -c 'apt-get -q -y install %(package)s >/run/quorpel-install.log 2>&1
           echo $? >/run/quorpel-install.status'
start=$(date +%%s.%%N) applying=0 applied=0
while [ ! -e /run/quorpel-install.status ]; do
    if pgrep -f '^quorpel-blankset apply' >/dev/null; then
        [ "$applying" != 0 ] || applying=$(date +%%s.%%N)
    elif [ "$applying" != 0 ] && [ "$applied" = 0 ]; then
        applied=$(date +%%s.%%N)
    fi
    sleep 0.02
done
echo "$start $applying $applied $(date +%%s.%%N) $(cat /run/quorpel-install.status)"
cat /run/quorpel-install.log
"""
# apt-get install in the background, stopped (SIGSTOP to every process of its
# unit) delay seconds after the anchor command first succeeds; says what was
# running.
FROZEN_INSTALL = r"""
systemd-run --quiet --unit=%(unit)s --setenv=DEBIAN_FRONTEND=noninteractive \
    apt-get -q -y install %(package)s
until %(anchor)s || ! systemctl is-active -q %(unit)s; do sleep 0.02; done
sleep %(delay).3f
if systemctl kill --signal=SIGSTOP %(unit)s 2>/dev/null; then
    pgrep -a -f '^quorpel-blankset apply|^/usr/bin/dpkg|^/bin/sh /var/lib/dpkg/info' ||
        echo apt-get
else
    echo "the install had ended"
fi
"""
# The answers of 0 between the sets may last this long at most.
SWITCH_SECONDS = 10


def write_documents(directory, pages, title, pdf_even=False):
    """Documents {number: pages} in a new directory, PostScript (with
    pdf_even, PDF made by ps2pdf for even numbers), each page saying its
    title, form and page; returns their paths in the numbers' order."""
    os.makedirs(directory)
    paths = []
    for number, count in sorted(pages.items()):
        source = os.path.join(directory, "form%02d.ps" % number)
        with open(source, "w") as ps:
            ps.write("%%!PS\n/Helvetica findfont 20 scalefont setfont\n1 1 %d { 72 700 "
                     "moveto (%s form %d page ) show 3 string cvs show showpage } for\n"
                     % (count, title, number))
        if pdf_even and number % 2 == 0:
            pdf = source[:-3] + ".pdf"
            subprocess.run(["ps2pdf", source, pdf], check=True)
            source = pdf
        paths.append(source)
    return paths


class Publisher:
    """The publisher's side on the host: keys, repositories, a web server."""

    def __init__(self, work):
        self.work = os.path.join(work, "publisher")
        self.port = fleet.free_port()
        self.gnupg = os.path.join(self.work, "gnupg")
        self.web = os.path.join(self.work, "web")
        self.server = None
        self.keys = {}

    def command(self, arguments, what):
        result = subprocess.run(arguments, capture_output=True, text=True,
                                env=dict(os.environ, GNUPGHOME=self.gnupg))
        if result.returncode != 0:
            raise Failure("%s (status %d): %s\n%s%s" % (what, result.returncode,
                                                        " ".join(arguments), result.stdout,
                                                        result.stderr))
        return result.stdout

    def make_key(self, who):
        """A signing key without a passphrase; returns its fingerprint."""
        uid = "%s <%s@publisher.test>" % (who, who.lower().replace(" ", "-"))
        self.command(["gpg", "--batch", "--passphrase", "", "--quick-gen-key", uid, "ed25519",
                      "sign", "never"], "gpg --quick-gen-key")
        listing = self.command(["gpg", "--batch", "--with-colons", "--list-keys", uid],
                               "gpg --list-keys")
        fingerprint = [line.split(":")[9] for line in listing.splitlines()
                       if line.startswith("fpr:")][0]
        self.keys[who] = fingerprint
        return fingerprint

    def public_key(self, who):
        """The key's public part, as apt's Signed-By file (binary)."""
        path = os.path.join(self.work, "%s.gpg" % who.replace(" ", "-"))
        subprocess.run(["gpg", "--batch", "--yes", "--output", path, "--export",
                        self.keys[who]], check=True, env=dict(os.environ, GNUPGHOME=self.gnupg),
                       capture_output=True)
        return path

    def make_repository(self, name, who):
        """A reprepro repository signed with who's key; returns its base."""
        base = os.path.join(self.work, name)
        os.makedirs(os.path.join(base, "conf"))
        with open(os.path.join(base, "conf", "distributions"), "w") as conf:
            conf.write("Origin: %s\nLabel: %s\nCodename: %s\nArchitectures: amd64 armhf\n"
                       "Components: main\nDescription: blank sets of the kiosks\n"
                       "SignWith: %s\n" % (ORIGIN, LABEL, CODENAME, self.keys[who]))
        return base

    def publish(self, base, deb):
        self.command(["reprepro", "-b", base, "includedeb", CODENAME, deb],
                     "reprepro includedeb")

    def pool_file(self, base, deb):
        return os.path.join(base, "pool", "main", "q", PACKAGE, os.path.basename(deb))

    def serve(self, base):
        """The web server serves this repository's dists and pool (not its
        conf and db) from now on."""
        public = base + ".web"
        if not os.path.isdir(public):
            os.makedirs(public)
            for part in ("dists", "pool"):
                os.symlink(os.path.join(base, part), os.path.join(public, part))
        link = os.path.join(self.web, "blanks")
        os.symlink(public, link + ".new")
        os.replace(link + ".new", link)

    def start(self):
        os.makedirs(self.gnupg, mode=0o700)
        os.makedirs(self.web)
        self.server = subprocess.Popen(
            ["python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory", self.web,
             str(self.port)], stdin=subprocess.DEVNULL,
            stdout=open(os.path.join(self.work, "http.log"), "ab"), stderr=subprocess.STDOUT)

    def stop(self):
        if self.server is not None:
            self.server.terminate()
            self.server.wait(30)
            self.server = None
        if os.path.isdir(self.gnupg):
            subprocess.run(["gpgconf", "--kill", "all"], env=dict(os.environ, GNUPGHOME=self.gnupg),
                           check=False)


class SetTest(Scenario):
    def __init__(self, test, publisher, blankset, seed):
        super().__init__(test)
        self.publisher = publisher
        self.blankset = blankset
        self.seed = seed
        self.random = random.Random(seed)
        self.work = publisher.work
        self.forms = None
        self.expected = {}
        self.debs = {}
        self.figures = []

    # --- the host's sets ----------------------------------------------------
    def make_set(self, version, blanks):
        """A set directory of blanks {number: version of the blank's bytes}
        and its package made with the tool; the expected counts
        {number: (pages, sheets)} from blankinfo."""
        directory = os.path.join(self.work, "sets", "%s_%s" % (SET_NAME, version))
        os.makedirs(directory)
        for number, bytes_version in blanks.items():
            with open(os.path.join(directory, "blank_%03d.prn" % number), "wb") as blank:
                blank.write(faults.blank_bytes(self.forms, number, bytes_version))
        records = faults.blankinfo_records(self.test.options.blankinfo, directory)
        self.expected[version] = {int(name[6:9]): (pages, sheets)
                                  for name, _, pages, sheets in records}
        output = os.path.join(self.work, "debs")
        os.makedirs(output, exist_ok=True)
        self.publisher.command([self.blankset, "build", directory, "--name", SET_NAME,
                                "--version", version, "--output", output],
                               "quorpel-blankset build")
        deb = os.path.join(output, "%s_%s_all.deb" % (PACKAGE, version))
        self.require(os.path.isfile(deb), "quorpel-blankset build made %s" % deb)
        self.debs[version] = deb
        return directory

    def make_set_from_documents(self, version, pages):
        """A set package made by quorpel-blankset build straight from
        documents {number: pages} (PostScript for odd numbers, PDF made with
        ps2pdf for even ones); the set's directory as the package holds it,
        whose counts blankinfo reads must be the documents' pages."""
        paths = write_documents(os.path.join(self.work, "documents-%s" % version), pages,
                                "set %s" % version, pdf_even=True)
        output = os.path.join(self.work, "debs")
        os.makedirs(output, exist_ok=True)
        made = self.publisher.command([self.blankset, "build"] + paths +
                                      ["--name", SET_NAME, "--version", version, "--output",
                                       output], "quorpel-blankset build of documents")
        deb = os.path.join(output, "%s_%s_all.deb" % (PACKAGE, version))
        self.require(os.path.isfile(deb), "quorpel-blankset build of documents made %s: %s"
                     % (deb, made))
        self.debs[version] = deb
        root = os.path.join(self.work, "unpacked-%s" % version)
        subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
        directory = os.path.join(root, PACKAGED.lstrip("/"), "%s_%s" % (SET_NAME, version))
        records = faults.blankinfo_records(self.test.options.blankinfo, directory)
        self.expected[version] = {int(name[6:9]): (count, sheets)
                                  for name, _, count, sheets in records}
        self.check(self.expected[version] == {number: (count, count)
                                              for number, count in pages.items()},
                   "the blanks made from documents count the documents' pages: %s"
                   % sorted(self.expected[version].items()))
        return directory

    def print_made_blank(self, directory, number):
        """A blank made from a document, printed through the controller: the
        printer gets its bytes as the package holds them."""
        offset = os.path.getsize(self.guest.printer_file)
        answer = self.guest.controller_request(PRINT, number)
        with open(self.guest.printer_file, "rb") as printed:
            printed.seek(offset)
            data = printed.read()
        with open(os.path.join(directory, "blank_%03d.prn" % number), "rb") as blank:
            made = blank.read()
        self.check(answer == 0 and data == made, "a blank made from a document prints byte for "
                   "byte: answer %s, %d bytes printed of %d" % (answer, len(data), len(made)))

    def make_handmade(self, good):
        """A set package made by hand (dpkg-deb) from the set directory good
        with blank BROKEN cut short after the counts were written: its
        postinst applies it as a set package's does."""
        tree = os.path.join(self.work, "handmade")
        directory = os.path.join(tree, PACKAGED.lstrip("/"), HANDMADE + "_1")
        shutil.copytree(good, directory)
        subprocess.run([self.test.options.blankinfo, "--dir", directory, "--write"],
                       check=True, capture_output=True)
        broken = os.path.join(directory, "blank_%03d.prn" % BROKEN)
        with open(broken, "rb") as blank:
            data = blank.read()
        with open(broken, "wb") as blank:
            blank.write(data[:len(data) // 2])
        os.makedirs(os.path.join(tree, "DEBIAN"))
        with open(os.path.join(tree, "DEBIAN", "control"), "w") as control:
            control.write("Package: quorpel-blanks-%s\nVersion: 1\nArchitecture: all\n"
                          "Maintainer: A hand <hand@publisher.test>\nDepends: quorpeld\n"
                          "Description: blank set made by hand\n a blank cut short\n"
                          % HANDMADE)
        postinst = os.path.join(tree, "DEBIAN", "postinst")
        with open(postinst, "w") as script:
            script.write("#!/bin/sh\nset -e\nif [ \"$1\" = configure ]; then\n"
                         "    quorpel-blankset apply %s/%s_1\nfi\n" % (PACKAGED, HANDMADE))
        os.chmod(postinst, 0o755)
        deb = os.path.join(self.work, "quorpel-blanks-%s_1_all.deb" % HANDMADE)
        self.publisher.command(["dpkg-deb", "--root-owner-group", "--build", tree, deb],
                               "dpkg-deb --build")
        return deb

    # --- the kiosk ----------------------------------------------------------
    def sh(self, command, timeout=600):
        """A command in the guest: (status, its output and errors)."""
        code, output, errors = self.agent.run(command, timeout=timeout, check=False)
        return code, output + errors

    def counts(self, numbers):
        return {number: (self.guest.controller_request(PAGES, number),
                         self.guest.controller_request(SHEETS, number)) for number in numbers}

    def serves(self, version, numbers=None):
        """Whether every count served equals blankinfo's for the set; numbers
        default to those of every set seen so far (0 for a blank the set
        lacks)."""
        numbers = numbers or sorted({n for counts in self.expected.values() for n in counts})
        want = {number: self.expected[version].get(number, (0, 0)) for number in numbers}
        got = self.counts(numbers)
        wrong = {number: (got[number], want[number]) for number in numbers
                 if got[number] != want[number]}
        return not wrong, wrong

    def check_serves(self, version, what):
        served, wrong = self.serves(version)
        self.check(served, "%s: every page and sheet count served equals set %s's%s" % (
            what, version, "" if served else " (served, expected: %s)" % wrong))

    def status(self):
        return self.test.status_text()

    def installed(self, package=PACKAGE):
        return self.sh("dpkg-query -W -f '${Status} ${Version}' %s" % package)[1].strip()

    def records(self):
        """The set records in the journal, oldest first: (result, name,
        version, reason)."""
        text = self.agent.output("journalctl -q --no-pager MESSAGE_ID=%s -o json" % SET_RECORD)
        return [(entry.get("QUORPEL_SET_RESULT"), entry.get("QUORPEL_SET_NAME"),
                 entry.get("QUORPEL_SET_VERSION"), entry.get("QUORPEL_SET_REASON"))
                for entry in map(json.loads, text.splitlines())]

    def new_records(self, before):
        """The records after the first before ones, once there is one (the
        journal may store it after the command returned)."""
        try:
            wait_for("a set record", lambda: len(self.records()) > before, 30)
        except Failure:
            pass
        return self.records()[before:]

    def ran(self, code, output, what):
        """Requires a guest command to have succeeded; its output's end only
        when it failed."""
        self.require(code == 0, what + ("" if code == 0 else " (status %d): %s"
                                        % (code, output[-1500:])))

    def setup_kiosk(self, public_key):
        """The kiosk as a set kiosk: network, apt source, unattended-upgrades,
        the daemon serving the set link."""
        fleet.enable_network(self.agent)
        # The guest's Debian sources are set aside: it has no route there.
        self.agent.run("for f in /etc/apt/sources.list /etc/apt/sources.list.d/*; do "
                       "[ -f \"$f\" ] && mv \"$f\" \"$f.disabled\"; done; true")
        self.agent.copy_in(public_key, KEYRING, 0o644)
        self.agent.write_file(SOURCES, "Types: deb\nURIs: http://%s/blanks\nSuites: %s\n"
                              "Components: main\nSigned-By: %s\n" % (
                                  self.guest.FORWARD_ADDRESS, CODENAME, KEYRING))
        self.agent.write_file(UPGRADES, "Unattended-Upgrade::Origins-Pattern {\n"
                              "        \"origin=%s,label=%s\";\n};\n" % (ORIGIN, LABEL))
        # A set kiosk has no stick: the package sets it up anew for sets,
        # from a preseeded answer, and drops the stick's mount and hooks.
        for name in sorted(self.guest.plugged):
            self.guest.pull_stick(name)
        self.ran(*self.sh("echo 'quorpeld quorpeld/blanks select sets' | debconf-set-selections && "
                          "DEBIAN_FRONTEND=noninteractive dpkg-reconfigure quorpeld"),
                 "dpkg-reconfigure quorpeld with the answer sets")
        left = self.agent.output("ls -d %s 2>/dev/null; true" % " ".join(STICK_FILES)).split()
        self.check(not left, "a set kiosk has no stick mount, check or hooks: %s" % left)
        self.check(LIVE in self.agent.output("cat %s" % SETUP_DROPIN),
                   "the package's drop-in names the set link")
        # A scenario before may have left a drop-in of its own after the
        # package's, with the stick's directory.
        self.agent.run("for f in %s/*.conf; do [ \"$f\" = %s ] || "
                       "sed -i 's|--sources=[^ ]*|--sources=%s|' \"$f\"; done"
                       % (os.path.dirname(SETUP_DROPIN), SETUP_DROPIN, LIVE))
        self.agent.run("systemctl daemon-reload && systemctl restart quorpeld", timeout=300)
        exec_start = self.agent.unit_property("quorpeld", "ExecStart")
        self.require("--sources=%s " % LIVE in exec_start,
                     "the daemon serves the set link: %s" % exec_start)
        # No set yet: the link is missing.
        self.test.wait_status("serving 0 blanks", 120)
        stamp("the kiosk serves the set link %s" % LIVE)

    def update(self):
        return self.sh("%s update" % APT)

    # --- steps ----------------------------------------------------------------
    def install_set_1(self):
        code, output = self.update()
        self.ran(code, output, "apt-get update from the signed repository")
        before = len(self.records())
        started = time.monotonic()
        code, output = self.sh("%s install %s" % (APT, PACKAGE))
        seconds = time.monotonic() - started
        self.ran(code, output, "apt-get install %s (set 1)" % PACKAGE)
        self.check(self.status() == "serving 12 blanks",
                   "set 1 served once apt-get returned: %r" % self.status())
        self.check_serves("1", "set 1 installed by apt-get")
        self.check(self.new_records(before) == [("applied", SET_NAME, "1", None)],
                   "one record: set 1 applied: %s" % self.records()[before:])
        self.figures.append("apt-get install of set 1 (12 blanks) to serving: %.1f s" % seconds)

    def upgrade_set_2(self, base):
        self.publisher.publish(base, self.debs["2"])
        code, output = self.update()
        self.ran(code, output, "apt-get update with set 2 published")
        # unattended-upgrades takes the repository by its origin and label.
        code, output = self.sh("unattended-upgrade --dry-run --debug 2>&1", 900)
        self.check(code == 0 and re.search(r"Packages that will be upgraded: .*\b%s\b"
                                           % re.escape(PACKAGE), output) is not None,
                   "unattended-upgrade --dry-run would upgrade %s from origin=%s,label=%s: %s"
                   % (PACKAGE, ORIGIN, LABEL, [line for line in output.splitlines()
                                               if "origin" in line.lower()
                                               or "upgraded" in line][:6]))
        watcher = Watcher(self.guest, sorted(set(SET_1) | set(SET_2)))
        watcher.start()
        before = len(self.records())
        started = time.monotonic()
        try:
            code, output = self.sh("unattended-upgrade -v 2>&1", 900)
            seconds = time.monotonic() - started
            time.sleep(2)
        finally:
            watcher.stop()
        self.ran(code, output, "unattended-upgrade -v")
        self.check(self.installed().endswith("installed 2"),
                   "unattended-upgrade installed set 2: %s" % self.installed())
        self.check(self.status() == "serving 12 blanks",
                   "set 2 served once unattended-upgrade returned: %r" % self.status())
        self.check_serves("2", "set 2 installed by unattended-upgrade")
        self.check(self.new_records(before) == [("applied", SET_NAME, "2", None)],
                   "one record: set 2 applied: %s" % self.records()[before:])
        self.switch(watcher)
        self.figures.append("unattended-upgrade of set 1 to set 2 (12 blanks): %.1f s" % seconds)

    def switch(self, watcher):
        """The controller's answers through the switch: set 1's, a few 0s,
        set 2's, nothing else."""
        old, new = self.expected["1"], self.expected["2"]
        phase, zeros, wrong = 0, [], None
        seen = [False, False, False]
        for moment, command, number, answer in watcher.answers:
            index = 0 if command == PAGES else 1
            values = (old.get(number, (0, 0))[index], 0, new.get(number, (0, 0))[index])
            allowed = [each for each in range(phase, 3) if values[each] == answer]
            if not allowed:
                wrong = (moment - watcher.started, command, number, answer, phase)
                break
            phase = allowed[0]
            # An answer that only one phase gives.
            if values.count(answer) == 1:
                seen[phase] = True
            if phase == 1:
                zeros.append(moment)
        self.check(wrong is None, "the controller never saw an answer of the other set through "
                   "the switch (%d requests; first wrong: %s)" % (len(watcher.answers), wrong))
        self.check(seen[0] and seen[2], "the loop saw set 1's answers, then set 2's (phases "
                   "seen: %s)" % seen)
        span = zeros[-1] - zeros[0] if zeros else 0.0
        self.check(span <= SWITCH_SECONDS, "the answers of 0 between the sets lasted %.1f s "
                   "(%d answers), at most %d s" % (span, len(zeros), SWITCH_SECONDS))
        self.check(watcher.unanswered == 0, "every request through the switch was answered "
                   "(%d not within 20 s)" % watcher.unanswered)
        self.figures.append("through the switch: %d requests, %d answered 0 over %.1f s, "
                            "%d without an answer" % (len(watcher.answers), len(zeros), span,
                                                      watcher.unanswered))

    def rollback(self):
        before = len(self.records())
        code, output = self.sh("quorpel-blankset rollback")
        self.ran(code, output, "quorpel-blankset rollback")
        self.check_serves("1", "after quorpel-blankset rollback")
        status = self.sh("quorpel-blankset status")[1]
        self.check("live: %s 1, 12 blanks" % SET_NAME in status
                   and "previous: %s 2, 12 blanks" % SET_NAME in status,
                   "quorpel-blankset status names set 1 live and set 2 previous: %r" % status)
        self.check(self.new_records(before) == [("rolled-back", SET_NAME, "1", None)],
                   "one record: set 1 rolled back: %s" % self.records()[before:])

    def other_key(self, forged_base):
        """The repository re-signed with a key the kiosk does not trust, with
        a set 9 in it."""
        # Published now: the web server answers "not modified" to a file no
        # newer than the one apt has.
        time.sleep(1.1)
        self.publisher.publish(forged_base, self.debs["9"])
        self.publisher.serve(forged_base)
        before = self.installed()
        code, output = self.update()
        fingerprint = self.publisher.keys["Stranger"]
        # apt keeps the lists it had verified, and says so.
        refused = ("NO_PUBKEY %s" % fingerprint[-16:] in output
                   and "The repository is not updated and the previous index files will be used"
                   in output)
        self.check(refused, "apt-get update refuses the repository signed by another key" + (
            "" if refused else " (status %d): %s" % (code, output[-800:])))
        offered = self.agent.output("apt-cache madison %s" % PACKAGE)
        self.check(re.search(r"\|\s*9\s*\|", offered) is None,
                   "apt does not offer its set 9: %r" % offered)
        code, output = self.sh("unattended-upgrade -v 2>&1", 900)
        self.check(self.installed() == before,
                   "unattended-upgrade installed nothing from it: %s (before: %s)"
                   % (self.installed(), before))
        self.check_serves("1", "after the repository signed by another key")

    def changed_package(self, base):
        """Set 3's package changed in the pool after the repository was
        signed: apt refuses it; made whole again, it is installed."""
        self.publisher.serve(base)
        self.publisher.publish(base, self.debs["3"])
        pool = self.publisher.pool_file(base, self.debs["3"])
        with open(pool, "r+b") as deb:
            deb.seek(os.path.getsize(pool) // 2)
            byte = deb.read(1)
            deb.seek(-1, os.SEEK_CUR)
            deb.write(bytes([byte[0] ^ 0xFF]))
        code, output = self.update()
        self.ran(code, output, "apt-get update with set 3 published")
        before = self.installed()
        code, output = self.sh("%s install %s" % (APT, PACKAGE))
        self.check(code != 0 and "Hash Sum mismatch" in output,
                   "apt-get refuses set 3's package changed after the signing (status %d): %s"
                   % (code, [line for line in output.splitlines() if "Hash" in line
                             or line.startswith("E:")][:4]))
        self.check(self.installed() == before, "nothing installed: %s" % self.installed())
        self.check_serves("1", "after the changed package")
        with open(pool, "r+b") as deb:
            deb.seek(os.path.getsize(pool) // 2)
            deb.write(byte)

    def install_set_3(self):
        """The 60 blanks of set 3, timed in the guest: from the install
        command to the end of quorpel-blankset apply, which returns once the
        daemon serves the set, and to the end of the command."""
        code, output = self.sh(TIMED_INSTALL % {"package": PACKAGE}, 900)
        self.ran(code, output, "the timed apt-get install of set 3")
        times = output.split("\n")[0].split()
        start, applying, applied, end, status = [float(each) for each in times]
        self.require(status == 0, "apt-get install of set 3 (status %d): %s" % (
            status, output[-1500:]))
        self.require(applying > 0 and applied > 0, "the install of set 3 ran quorpel-blankset "
                     "apply: %s" % times)
        self.check(self.status() == "serving 60 blanks", "set 3 served once apt-get returned: %r"
                   % self.status())
        self.check_serves("3", "set 3 (60 blanks) installed by apt-get")
        self.install_seconds = end - start
        self.apply_seconds = applied - applying
        self.figures.append("apt-get install of set 3 (60 blanks): %.1f s from the command to "
                            "serving (the end of quorpel-blankset apply, %.1f s of it), the "
                            "command %.1f s" % (applied - start, applied - applying, end - start))
        disk = self.agent.output("du -sk %s %s/%s_3 /var/cache/apt/archives/%s_3_all.deb" % (
            SETS, PACKAGED, SET_NAME, PACKAGE)).split()
        kept = self.agent.output("ls %s" % SETS).split()
        self.check(sorted(kept) == ["%s_1" % SET_NAME, "%s_3" % SET_NAME],
                   "the sets kept are the live one and the previous one: %s" % kept)
        self.figures.append("disk: %s KiB in %s (sets %s), %s KiB the dpkg-owned copy %s, "
                            "%s KiB the package in apt's cache" % (
                                disk[0], SETS, " and ".join(kept), disk[2], disk[3], disk[4]))

    def handmade(self, deb):
        """A hand-made set package around a refused blank."""
        self.agent.copy_in(deb, "/root/" + os.path.basename(deb), 0o644)
        before = len(self.records())
        kept = self.agent.output("ls %s" % SETS).split()
        code, output = self.sh("dpkg -i /root/%s" % os.path.basename(deb))
        blank = "blank_%03d.prn" % BROKEN
        self.check(code != 0 and blank in output and "refused" in output,
                   "the configuration of the hand-made package fails naming %s (status %d): %s"
                   % (blank, code, [line for line in output.splitlines()
                                    if line.startswith("quorpel-blankset")]))
        self.check("half-configured" in self.installed("quorpel-blanks-" + HANDMADE),
                   "dpkg holds the hand-made package half-configured: %s"
                   % self.installed("quorpel-blanks-" + HANDMADE))
        self.check(self.status() == "serving 60 blanks", "the daemon still serves set 3: %r"
                   % self.status())
        self.check_serves("3", "after the refused hand-made set")
        self.check(sorted(self.agent.output("ls %s" % SETS).split()) == sorted(kept),
                   "the refused set left nothing in %s" % SETS)
        records = self.new_records(before)
        errors = [line for line in self.agent.output(
            "journalctl -q --no-pager -t quorpel-blankset -p err -o cat").splitlines()
                  if "%s 1" % HANDMADE in line]
        self.check(len(errors) == 1 and blank in errors[0] and "refused" in errors[0],
                   "an ERR line of quorpel-blankset names the refused set and blank: %s" % errors)
        self.check(len(records) == 1 and records[0][:3] == ("refused", HANDMADE, "1")
                   and blank in (records[0][3] or ""),
                   "one record: QUORPEL_SET_RESULT=refused, its reason naming %s: %s"
                   % (blank, records))
        self.sh("dpkg --remove quorpel-blanks-%s" % HANDMADE)

    def power_cut(self, base, old, new, in_apply):
        """A power cut at a random instant of the install of set new over set
        old: from the install command on, within the time the install of set
        3 took, or (in_apply) from the start of quorpel-blankset apply on,
        within the time set 3's apply took."""
        self.publisher.publish(base, self.debs[new])
        code, output = self.update()
        self.ran(code, output, "apt-get update with set %s" % new)
        # Downloaded first and on the disk, as a kiosk has it long before
        # the install: the cut falls in dpkg's work or the apply.
        code, output = self.sh("%s install --download-only %s && sync" % (APT, PACKAGE))
        self.ran(code, output, "apt-get install --download-only set %s" % new)
        window = self.apply_seconds if in_apply else self.install_seconds
        delay = self.random.uniform(0, window)
        anchor = "quorpel-blankset apply starts" if in_apply else "the install command"
        stamp("power cut %.2f s after %s (set %s over set %s; seed %d, QUORPEL_FAULT_SEED=%d "
              "repeats it)" % (delay, anchor, new, old, self.seed, self.seed))
        # The guest stops the install at the instant (apt, dpkg and the
        # apply where they are) and the host cuts the power then: the
        # instant does not depend on the guest agent's delays.
        unit = "quorpel-set-install-%s" % new
        code, output = self.sh(FROZEN_INSTALL % {
            "unit": unit, "package": PACKAGE, "delay": delay,
            "anchor": "pgrep -f '^quorpel-blankset apply' >/dev/null" if in_apply else "true"})
        running = output.strip().splitlines()
        self.guest.power_cut()
        stamp("cut at: %s" % (running or ["?"]))
        started = time.monotonic()
        self.guest.start(keep_overlay=True)
        # Served before the boot has ended, maybe.
        self.agent.connect(900)
        serving = ["serving %d blanks" % len(self.expected[version]) for version in (old, new)]
        state = wait_for("a whole set served after the boot",
                         lambda: self.status() in serving and self.status(), 600)
        stamp("boot after the cut to %s took %.0f s" % (state, time.monotonic() - started))
        dpkg = self.installed()
        served = [version for version in (old, new) if self.serves(version)[0]]
        self.check(len(served) == 1, "after the power cut every count is one whole set's: "
                   "set %s (dpkg: %s)" % (served or "none: a mix", dpkg))
        # A cut while dpkg unpacked leaves the package to be reinstalled
        # (dpkg --configure -a refuses it as "in a very bad inconsistent
        # state", but takes up the interrupted run, without which apt refuses
        # to start: "dpkg was interrupted"); any other leaves it to be
        # configured, or to be installed.
        recovery = ("dpkg --configure -a; %s install --reinstall %s" % (APT, PACKAGE)
                    if " reinstreq " in dpkg
                    else "dpkg --configure -a && %s update && %s install %s" % (APT, APT, PACKAGE))
        code, output = self.sh(recovery)
        self.check(code == 0, "the next run completes: %s" % recovery.replace(APT, "apt-get") + (
            "" if code == 0 else " (status %d): %s" % (code, output[-800:])))
        self.check(self.installed().endswith("installed " + new), "set %s installed: %s"
                   % (new, self.installed()))
        self.check_serves(new, "after the power cut and the next apt run")
        kept = sorted(self.agent.output("ls %s" % SETS).split())
        self.check(kept == ["%s_%s" % (SET_NAME, version) for version in sorted((old, new))],
                   "the sets kept after the next apt run are set %s and set %s: %s"
                   % (new, old, kept))
        self.figures.append("power cut %.2f s after %s of set %s (seed %d), in %s: dpkg held "
                            "%r, the kiosk served set %s after the boot"
                            % (delay, anchor, new, self.seed, "; ".join(running), dpkg,
                               " ".join(served) or "none"))

    def run(self):
        self.forms = faults.make_forms(os.path.join(self.work, "forms"))
        publisher = self.publisher
        publisher.start()
        publisher.make_key("Publisher")
        publisher.make_key("Stranger")
        base = publisher.make_repository("repository", "Publisher")
        forged = publisher.make_repository("forged", "Stranger")
        set_1 = self.make_set("1", SET_1)
        for version, blanks in (("2", SET_2), ("3", SET_3), ("5", SET_5)):
            self.make_set(version, blanks)
        made = self.make_set_from_documents("4", SET_4_PAGES)
        # The stranger's repository offers a set 9.
        self.make_set("9", SET_1)
        handmade = self.make_handmade(set_1)
        publisher.publish(base, self.debs["1"])
        publisher.serve(base)
        self.setup_kiosk(publisher.public_key("Publisher"))
        self.install_set_1()
        self.upgrade_set_2(base)
        self.rollback()
        self.other_key(forged)
        self.changed_package(base)
        self.install_set_3()
        self.handmade(handmade)
        self.power_cut(base, "3", "4", in_apply=False)
        self.print_made_blank(made, 1)
        self.power_cut(base, "4", "5", in_apply=True)
        self.stick_again()

    def stick_again(self):
        """Back to a stick kiosk, with the stick already in, on a mount point
        whose unit name holds an escape (media-kiosk\\x2dforms.mount): the
        package writes the stick's set-up again and has it mounted there at
        once, without a new plug."""
        self.guest.plug_stick("stick", self.test.stick)
        self.check(self.status() != "serving 3 blanks", "a set kiosk leaves a plugged stick alone")
        # The test's own drop-ins after the package's would keep the set link.
        self.agent.run("rm -f %s/zz-*.conf %s/metrics.conf"
                       % ((os.path.dirname(SETUP_DROPIN),) * 2))
        self.ran(*self.sh("printf '%%s\\n' 'quorpeld quorpeld/blanks select stick' "
                          "'quorpeld quorpeld/mount-point string %s' | debconf-set-selections && "
                          "DEBIAN_FRONTEND=noninteractive dpkg-reconfigure quorpeld" % STICK_AGAIN),
                 "dpkg-reconfigure quorpeld with the answer stick on %s" % STICK_AGAIN)
        try:
            self.test.wait_status("serving 3 blanks", 180)
            self.check(True, "the stick that was in is served on %s after the reconfiguration, "
                       "unplugged" % STICK_AGAIN)
        except Failure:
            self.check(False, "the stick that was in is served on %s after the reconfiguration: "
                       "%r" % (STICK_AGAIN, self.status()))
            print(self.agent.output("systemctl list-units --all --no-pager '*.mount' "
                                    "quorpeld-medium.service; cat /etc/udev/rules.d/90-quorpeld.rules"))
        mounted = self.agent.run("findmnt -n -o TARGET --source LABEL=BLANKS",
                                 check=False)[1].split()
        self.check(mounted == [STICK_AGAIN], "the stick is mounted on %s alone: %s"
                   % (STICK_AGAIN, mounted))
        exec_start = self.agent.unit_property("quorpeld", "ExecStart")
        self.check("--sources=%s/blanks " % STICK_AGAIN in exec_start,
                   "the daemon serves the blanks of %s: %s" % (STICK_AGAIN, exec_start))


class Watcher(threading.Thread):
    """The controller asking page and sheet counts of numbers, round and
    round, until stopped: answers (time, command, number, answer)."""

    def __init__(self, guest, numbers):
        super().__init__(daemon=True)
        self.guest = guest
        self.numbers = numbers
        self.answers = []
        self.unanswered = 0
        self.stopping = threading.Event()
        self.started = time.monotonic()

    def run(self):
        while not self.stopping.is_set():
            for number in self.numbers:
                for command in (PAGES, SHEETS):
                    answer = self.guest.controller_request(command, number)
                    if answer is None:
                        self.unanswered += 1
                    else:
                        self.answers.append((time.monotonic(), command, number, answer))

    def stop(self):
        self.stopping.set()
        self.join(60)


def run(test, publisher, blankset, seed):
    started = time.monotonic()
    sets = SetTest(test, publisher, blankset, seed)
    try:
        sets.run()
    except Failure as problem:
        test.check(False, "blank sets: %s" % problem)
    finally:
        publisher.stop()
    took = time.monotonic() - started
    stamp("the blank sets took %.0f s" % took)
    return "blank sets, seed %d, %.0f s:\n  %s" % (seed, took, "\n  ".join(sets.figures))
