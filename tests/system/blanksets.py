"""Blank sets published once and served by the kiosk: set packages made with
quorpel-blankset, in an apt repository signed with a key this test makes,
installed on the kiosk by apt and unattended-upgrades.

The host (Publisher) makes a signing key and a second key of nobody the kiosk
trusts (gpg in a temporary GNUPGHOME, no passphrase), a reprepro repository
signed with the first (SignWith), and serves it with a static web server on a
loopback port, which the guest reaches through qemu's restricted network at
Guest.FORWARD_ADDRESS, port WEB_PORT. The kiosk (SetKiosk) switches to sets:
the daemon's --sources is the set link, its Debian sources are set aside (it
has no route to Debian), a deb822 source names the repository with Signed-By
the exported public key alone, and unattended-upgrades takes the repository's
origin and label. Then:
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
- a power cut at a random instant (the seed's) of the install of set 4: after
  the boot every count is the old set's or every count the new set's, and the
  next dpkg --configure -a and apt-get run completes, serving set 4.

    publisher = Publisher(work); Guest(..., forwards={WEB_PORT: publisher.port})
    run(test, publisher, blankset, seed)   test: the running KioskTest (package
                           deployed, no stick in); blankset: the host's tool;
                           returns the figures
"""

import json
import os
import random
import re
import shlex
import shutil
import subprocess
import threading
import time

import faults
import fleet
from harness import Failure, stamp, wait_for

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
KIOSK_DROPIN = "/etc/systemd/system/quorpeld.service.d/kiosk.conf"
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
SET_4 = {number: 4 for number in range(1, 13)}
# The hand-made set: set 1 with blank 3 cut short.
HANDMADE = "handmade"
BROKEN = 3
# Requests of the controller: page count, sheet count.
PAGES, SHEETS = 1, 4
# The answers of 0 between the sets may last this long at most.
SWITCH_SECONDS = 20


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
        """The web server serves this repository from now on."""
        link = os.path.join(self.web, "blanks")
        os.symlink(base, link + ".new")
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


class SetTest:
    def __init__(self, test, publisher, blankset, seed):
        self.test = test
        self.guest = test.guest
        self.agent = test.agent
        self.check = test.check
        self.require = test.require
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

    def records(self, cursor):
        """The set records after cursor: (result, name, version, reason)."""
        text = self.agent.output(
            "journalctl -q --no-pager --after-cursor=%s MESSAGE_ID=%s -o json" % (
                shlex.quote(cursor), SET_RECORD))
        return [(entry.get("QUORPEL_SET_RESULT"), entry.get("QUORPEL_SET_NAME"),
                 entry.get("QUORPEL_SET_VERSION"), entry.get("QUORPEL_SET_REASON"))
                for entry in map(json.loads, text.splitlines())]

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
        # The daemon of the README's steps, its blanks the live set.
        dropin = self.agent.output("cat %s" % KIOSK_DROPIN)
        sets_dropin = re.sub(r"--sources=\S+", "--sources=" + LIVE, dropin)
        self.require(sets_dropin != dropin and LIVE in sets_dropin,
                     "the kiosk's drop-in names --sources: %r" % dropin)
        self.agent.write_file(KIOSK_DROPIN, sets_dropin)
        self.agent.run("systemctl daemon-reload && systemctl restart quorpeld", timeout=300)
        self.test.wait_status("medium unmounted", 120)
        stamp("the kiosk serves the set link %s" % LIVE)

    def update(self):
        return self.sh("%s update" % APT)

    # --- steps ----------------------------------------------------------------
    def install_set_1(self):
        code, output = self.update()
        self.require(code == 0, "apt-get update from the signed repository (status %d): %s"
                     % (code, output[-600:]))
        cursor = self.agent.journal_cursor()
        started = time.monotonic()
        code, output = self.sh("%s install %s" % (APT, PACKAGE))
        seconds = time.monotonic() - started
        self.require(code == 0, "apt-get install %s (set 1) (status %d): %s"
                     % (PACKAGE, code, output[-1500:]))
        self.check(self.status() == "serving 12 blanks",
                   "set 1 served once apt-get returned: %r" % self.status())
        self.check_serves("1", "set 1 installed by apt-get")
        self.check(self.records(cursor) == [("applied", SET_NAME, "1", None)],
                   "one record: set 1 applied: %s" % self.records(cursor))
        self.figures.append("apt-get install of set 1 (12 blanks) to serving: %.1f s" % seconds)

    def upgrade_set_2(self, base):
        self.publisher.publish(base, self.debs["2"])
        code, output = self.update()
        self.require(code == 0, "apt-get update with set 2 published (status %d): %s"
                     % (code, output[-600:]))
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
        cursor = self.agent.journal_cursor()
        started = time.monotonic()
        try:
            code, output = self.sh("unattended-upgrade -v 2>&1", 900)
            seconds = time.monotonic() - started
            time.sleep(2)
        finally:
            watcher.stop()
        self.require(code == 0, "unattended-upgrade -v (status %d): %s" % (code, output[-1500:]))
        self.check(self.installed().endswith("installed 2"),
                   "unattended-upgrade installed set 2: %s" % self.installed())
        self.check(self.status() == "serving 12 blanks",
                   "set 2 served once unattended-upgrade returned: %r" % self.status())
        self.check_serves("2", "set 2 installed by unattended-upgrade")
        self.check(self.records(cursor) == [("applied", SET_NAME, "2", None)],
                   "one record: set 2 applied: %s" % self.records(cursor))
        self.switch(watcher)
        self.figures.append("unattended-upgrade of set 1 to set 2 (12 blanks): %.1f s" % seconds)
        self.upgrade_seconds = seconds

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
        self.figures.append("through the switch: %d requests, %d answered 0 over %.1f s, "
                            "%d without an answer" % (len(watcher.answers), len(zeros), span,
                                                      watcher.unanswered))

    def rollback(self):
        cursor = self.agent.journal_cursor()
        code, output = self.sh("quorpel-blankset rollback")
        self.require(code == 0, "quorpel-blankset rollback (status %d): %s" % (code, output))
        self.check_serves("1", "after quorpel-blankset rollback")
        status = self.sh("quorpel-blankset status")[1]
        self.check("live: %s 1, 12 blanks" % SET_NAME in status
                   and "previous: %s 2, 12 blanks" % SET_NAME in status,
                   "quorpel-blankset status names set 1 live and set 2 previous: %r" % status)
        self.check(self.records(cursor) == [("rolled-back", SET_NAME, "1", None)],
                   "one record: set 1 rolled back: %s" % self.records(cursor))

    def other_key(self, forged_base):
        """The repository re-signed with a key the kiosk does not trust."""
        self.publisher.serve(forged_base)
        before = self.installed()
        code, output = self.update()
        fingerprint = self.publisher.keys["Stranger"]
        self.check(code != 0 and "NO_PUBKEY %s" % fingerprint[-16:] in output
                   and "is not signed" in output,
                   "apt-get update refuses the repository signed by another key (status %d): %s"
                   % (code, [line for line in output.splitlines() if "GPG" in line
                             or "signed" in line or "NO_PUBKEY" in line][:4]))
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
        self.require(code == 0, "apt-get update with set 3 published (status %d): %s"
                     % (code, output[-600:]))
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
        """The 60 blanks of set 3, timed from the install command to serving."""
        started = time.monotonic()
        code, output = self.sh("%s install %s" % (APT, PACKAGE))
        seconds = time.monotonic() - started
        self.require(code == 0, "apt-get install of set 3 (status %d): %s"
                     % (code, output[-1500:]))
        wait_for("set 3 served", lambda: self.status() == "serving 60 blanks", 300, 0.2)
        served = time.monotonic() - started
        self.check_serves("3", "set 3 (60 blanks) installed by apt-get")
        self.install_seconds = seconds
        disk = self.agent.output("du -sk %s %s/%s_3 /var/cache/apt/archives/%s_3_all.deb" % (
            SETS, PACKAGED, SET_NAME, PACKAGE)).split()
        kept = self.agent.output("ls %s" % SETS).split()
        self.check(sorted(kept) == ["%s_1" % SET_NAME, "%s_3" % SET_NAME],
                   "the sets kept are the live one and the previous one: %s" % kept)
        self.figures.append("apt-get install of set 3 (60 blanks): %.1f s from the command to "
                            "\"serving 60 blanks\" (the command returned after %.1f s)"
                            % (served, seconds))
        self.figures.append("disk: %s KiB in %s (sets %s), %s KiB the dpkg-owned copy %s, "
                            "%s KiB the package in apt's cache" % (
                                disk[0], SETS, " and ".join(kept), disk[2], disk[3], disk[4]))

    def handmade(self, deb):
        """A hand-made set package around a refused blank."""
        self.agent.copy_in(deb, "/root/" + os.path.basename(deb), 0o644)
        cursor = self.agent.journal_cursor()
        kept = self.agent.output("ls %s" % SETS).split()
        code, output = self.sh("dpkg -i /root/%s" % os.path.basename(deb))
        blank = "blank_%03d.prn" % BROKEN
        self.check(code != 0 and blank in output and "refused" in output,
                   "the configuration of the hand-made package fails naming %s (status %d): %s"
                   % (blank, code, output[-800:]))
        self.check("half-configured" in self.installed("quorpel-blanks-" + HANDMADE),
                   "dpkg holds the hand-made package half-configured: %s"
                   % self.installed("quorpel-blanks-" + HANDMADE))
        self.check(self.status() == "serving 60 blanks", "the daemon still serves set 3: %r"
                   % self.status())
        self.check_serves("3", "after the refused hand-made set")
        self.check(sorted(self.agent.output("ls %s" % SETS).split()) == sorted(kept),
                   "the refused set left nothing in %s" % SETS)
        errors = self.agent.output("journalctl -q --no-pager --after-cursor=%s -t "
                                   "quorpel-blankset -p err -o cat" % shlex.quote(cursor))
        self.check(any(blank in line and "refused" in line for line in errors.splitlines()),
                   "an ERR line of quorpel-blankset names the refused blank: %r" % errors)
        records = self.records(cursor)
        self.check(len(records) == 1 and records[0][:3] == ("refused", HANDMADE, "1")
                   and blank in (records[0][3] or ""),
                   "one record: QUORPEL_SET_RESULT=refused, its reason naming %s: %s"
                   % (blank, records))
        self.sh("dpkg --remove quorpel-blanks-%s" % HANDMADE)

    def power_cut(self, base):
        """A power cut at a random instant of the install of set 4."""
        self.publisher.publish(base, self.debs["4"])
        code, output = self.update()
        self.require(code == 0, "apt-get update with set 4 (status %d): %s" % (code, output))
        # Downloaded first: the cut falls in dpkg's work or the apply.
        code, output = self.sh("%s install --download-only %s" % (APT, PACKAGE))
        self.require(code == 0, "apt-get install --download-only set 4: %s" % output[-600:])
        delay = self.random.uniform(0, self.install_seconds)
        stamp("power cut %.2f s after the install of set 4 starts (seed %d; "
              "QUORPEL_FAULT_SEED=%d repeats it)" % (delay, self.seed, self.seed))
        self.agent.run("systemd-run --unit=quorpel-set-install --setenv=DEBIAN_FRONTEND="
                       "noninteractive apt-get -q -y install %s" % PACKAGE)
        time.sleep(delay)
        self.guest.power_cut()
        started = time.monotonic()
        self.guest.start(keep_overlay=True)
        self.guest.wait_ready(900)
        state = wait_for("a whole set served after the boot", lambda: self.status() in (
            "serving 60 blanks", "serving 12 blanks") and self.status(), 600)
        stamp("boot after the cut to %s took %.0f s" % (state, time.monotonic() - started))
        dpkg = self.installed()
        numbers = sorted(set(SET_3) | set(SET_4))
        served = [version for version in ("3", "4") if self.serves(version, numbers)[0]]
        self.check(len(served) == 1, "after the power cut every count is one whole set's: "
                   "set %s (dpkg: %s)" % (served or "none: a mix", dpkg))
        code, output = self.sh("dpkg --configure -a && %s install %s" % (APT, PACKAGE))
        self.check(code == 0, "the next dpkg --configure -a and apt-get install complete "
                   "(status %d): %s" % (code, output[-800:]))
        self.check(self.installed().endswith("installed 4"), "set 4 installed: %s"
                   % self.installed())
        self.check_serves("4", "after the power cut and the next apt run")
        self.figures.append("power cut %.2f s into the install of set 4 (seed %d): dpkg held "
                            "%r, the kiosk served set %s after the boot"
                            % (delay, self.seed, dpkg, " ".join(served) or "none"))

    def run(self):
        self.forms = faults.make_forms(os.path.join(self.work, "forms"))
        publisher = self.publisher
        publisher.start()
        publisher.make_key("Publisher")
        publisher.make_key("Stranger")
        base = publisher.make_repository("repository", "Publisher")
        forged = publisher.make_repository("forged", "Stranger")
        set_1 = self.make_set("1", SET_1)
        for version, blanks in (("2", SET_2), ("3", SET_3), ("4", SET_4)):
            self.make_set(version, blanks)
        # The stranger's repository offers a set 9 (set 1's blanks).
        publisher.command([self.blankset, "build", set_1, "--name", SET_NAME, "--version", "9",
                           "--output", self.work], "quorpel-blankset build (set 9)")
        publisher.publish(forged, os.path.join(self.work, "%s_9_all.deb" % PACKAGE))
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
        self.power_cut(base)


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
                    answer = self.guest.controller_request(command, number, 5)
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
