"""Faults at random instants on the running kiosk: sticks pulled and power cut
while the kiosk checks, scans, rewrites blanksInfo.txt or prints.

    run(test, pulls, cuts, blanks, seed)
        test: the running KioskTest (guest booted, package deployed, no stick
        in); pulls and cuts: how many of each; blanks: how many blanks the
        campaign's own stick holds; seed: the random seed (printed, so that a
        run can be repeated)

Each round changes 1 to 6 blanks on the stick image from the host (mtools),
then makes one fault:
- a pull after a random number of write requests to the stick, its writes
  throttled by qemu to a few per second, so that the rewrite of
  blanksInfo.txt takes seconds and the pull lands inside it;
- a pull at a random instant after the plug, its reads throttled too, so that
  it lands in the check, the mount or the scan;
- a pull during a print: the page cache dropped and reads throttled, so that
  the print reads the blank from the stick;
- a power cut (qemu killed) after a random number of write requests during the
  rescan, or during a print; the kiosk then boots again with the stick in.
After the fault the host checks the stick (qemu's view of it is gone): what
fsck.fat -n finds, recorded as the fault left it; blanksInfo.txt whole, as a
set of records the old one or the new one, never missing once it existed;
temporary files that do not pile up. Then the stick is plugged back (or the
kiosk boots again), and once it is served: every page and sheet count served
through the controller line equals blankinfo's on the host for the same
files; the daemon has not restarted; pulled out at that quiet moment, the
stick holds the new blanksInfo.txt, and fsck.fat -n finds nothing but the
dirty flag and the free-cluster hint of a mounted volume. The figures (faults
by instant, each promise checked and broken, time per fault) are printed
after every round and at the end.
"""

import collections
import os
import random
import re
import statistics
import subprocess
import threading
import time

import fatimage
from harness import Failure, Scenario, stamp, wait_for

STICK = "faultstick"
LABEL_UNIT = "systemd-fsck@dev-disk-by\\x2dlabel-BLANKS.service"
TEMPORARY = re.compile(r"^blanksInfo\.txt\.tmp\.")
RECORD = re.compile(r"^(blank_\d{3}\.prn) (\d+) (\d+) (\d+)$")
# The forms the campaign's blanks are made from: device, pages, duplex.
FORMS = [
    ("pxlmono", 1, False),
    ("pxlmono", 2, False),
    ("pxlmono", 3, True),
    ("pxlcolor", 1, False),
    ("pxlcolor", 2, True),
    ("pxlmono", 4, False),
]
# Write requests per second while a fault is due, and reads for the faults in
# the scan and in a print.
WRITES_PER_SECOND = 3
READS_PER_SECOND = 8
PRINT_READS_PER_SECOND = 2
# The kinds of damage fsck.fat -n names, for the figures.
DAMAGE = [
    ("shared clusters", "share clusters"),
    ("chain into a free cluster", "free cluster"),
    ("chain length differs from size", "cluster chain length"),
    ("lost clusters", "lost"),
    ("bad directory entry", "directory"),
]


def parse_records(text):
    """blanksInfo.txt as a set of records, or None when it is torn (a line
    that is no whole record, or no line feed at its end)."""
    if text is None:
        return None
    if text and not text.endswith("\n"):
        return None
    records = set()
    for line in text.splitlines():
        found = RECORD.match(line)
        if not found:
            return None
        records.add((found.group(1), int(found.group(2)), int(found.group(3)),
                     int(found.group(4))))
    return records


def make_forms(directory):
    """The forms of FORMS made by Ghostscript in directory: {index: (bytes,
    duplex)}."""
    os.makedirs(directory, exist_ok=True)
    forms = {}
    for index, (device, pages, duplex) in enumerate(FORMS):
        source = os.path.join(directory, "form%d.ps" % index)
        with open(source, "w") as ps:
            ps.write("%!PS\n/Helvetica findfont 20 scalefont setfont\n")
            ps.write("1 1 %d { 72 700 moveto (form %d page ) show 3 string cvs show "
                     "showpage } for\n" % (pages, index))
        target = os.path.join(directory, "form%d.prn" % index)
        subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=" + device,
                        "-sOutputFile=" + target, source], check=True)
        with open(target, "rb") as prn:
            data = prn.read()
        os.unlink(source)
        os.unlink(target)
        forms[index] = (data, duplex)
    return forms


def blank_bytes(forms, number, version):
    """Blank number's bytes in a version: a form of make_forms, with a PJL
    comment that makes every version's checksum its own."""
    data, duplex = forms[(number + version) % len(forms)]
    end = data.index(b"\n") + 1
    lines = b"@PJL COMMENT blank %03d version %d\n" % (number, version)
    if duplex:
        lines += b"@PJL SET DUPLEX=ON\n"
    return data[:end] + lines + data[end:]


def blankinfo_records(blankinfo, directory):
    """The records (name, checksum, pages, sheets) that blankinfo --dir makes
    of the blanks in directory (the host's copies)."""
    result = subprocess.run([blankinfo, "--dir", directory], capture_output=True, text=True)
    records = set()
    for line in result.stdout.splitlines()[1:]:
        fields = line.split()
        if len(fields) == 5 and RECORD.match(" ".join(fields[:4])):
            records.add((fields[0], int(fields[1]), int(fields[2]), int(fields[3])))
    if result.returncode != 0:
        raise Failure("blankinfo --dir %s (status %d)\n%s%s" % (
            directory, result.returncode, result.stdout, result.stderr))
    return records


class Campaign(Scenario):
    def __init__(self, test, pulls, cuts, blanks, seed):
        super().__init__(test)
        self.pulls = pulls
        self.cuts = cuts
        self.count = blanks
        self.seed = seed
        self.random = random.Random(seed)
        self.image = os.path.join(test.work, "fault-stick.img")
        self.host_dir = os.path.join(test.work, "fault-blanks")
        self.forms = {}
        self.versions = {}
        self.expected = set()
        self.old = None
        self.leftovers = set()
        self.write_requests = [40]
        self.plug_seconds = [20.0]
        # Figures.
        self.instants = collections.Counter()
        self.promises = collections.OrderedDict()
        self.damage = collections.Counter()
        self.repairs = 0
        self.fault_seconds = []
        self.boot_seconds = []
        self.restarts_after_cuts = collections.Counter()
        # The unit's NRestarts once the kiosk served after its last boot.
        self.restarts = "0"
        self.started = time.monotonic()

    # --- promises -----------------------------------------------------------
    def promise(self, name, kept, detail=""):
        checked, broken = self.promises.get(name, (0, 0))
        self.promises[name] = (checked + 1, broken + (0 if kept else 1))
        if not kept:
            self.test.check(False, "%s: %s" % (name, detail))
        return kept

    # --- the blanks ---------------------------------------------------------
    def make_forms(self):
        self.forms = make_forms(self.host_dir)

    def blank_path(self, number):
        return os.path.join(self.host_dir, "blank_%03d.prn" % number)

    def write_blanks(self, numbers):
        for number in numbers:
            self.versions[number] = self.versions.get(number, -1) + 1
            with open(self.blank_path(number), "wb") as blank:
                blank.write(blank_bytes(self.forms, number, self.versions[number]))
        subprocess.run(["mcopy", "-o", "-i", self.image] +
                       [self.blank_path(number) for number in numbers] + ["::/blanks/"],
                       check=True)
        self.expected = self.analysed()

    def analysed(self):
        """The records blankinfo makes of the host's copies of the blanks."""
        records = blankinfo_records(self.test.options.blankinfo, self.host_dir)
        if len(records) != self.count:
            raise Failure("blankinfo --dir %s: %d records for %d blanks" % (
                self.host_dir, len(records), self.count))
        return records

    def make_stick(self):
        fatimage.make_stick(self.image)
        self.write_blanks(range(1, self.count + 1))

    # --- the kiosk ----------------------------------------------------------
    def serving(self):
        return "serving %d blanks" % self.count

    def served_plug(self, plug=True, timeout=900):
        """Plugs the stick (unless it is in already) and waits until it is
        served; checks every count, the restarts, and what the check at the
        mount did. Returns the seconds from the plug."""
        self.guest.throttle_stick(0, 0)
        # After a boot the check ran before anything here: this boot's lines.
        cursor, options = (self.agent.journal_cursor(), "") if plug else (None, "-b 0")
        started = time.monotonic()
        if plug:
            self.guest.plug_stick(STICK, self.image)
        try:
            self.test.wait_status(self.serving(), timeout)
            served = True
        except Failure:
            served = False
        seconds = time.monotonic() - started
        self.promise("the stick is served again after the fault", served,
                     "no \"%s\" within %d s (status %r)" % (self.serving(), timeout,
                                                           self.test.status_text()))
        if not served:
            raise Failure("the kiosk does not serve the stick again")
        rewrote = "Store new specification file" in self.agent.journal("quorpeld", cursor,
                                                                        options)
        if plug:
            writes = self.guest.stick_requests(STICK)[1]
            # The fewest writes of a served plug that rewrote blanksInfo.txt
            # bound the instant of a pull by writes, so that it falls before
            # the end of the rewrite.
            if rewrote:
                self.write_requests.append(max(writes, 3))
            self.plug_seconds.append(seconds)
            stamp("served %.0f s after the plug, after %d write requests%s" % (
                seconds, writes, ", blanksInfo.txt rewritten" if rewrote else ""))
        check = self.agent.journal(LABEL_UNIT, cursor, options)
        if "Filesystem was changed" in check:
            self.repairs += 1
        self.promise("the check at the mount ends with the medium sound",
                     "has been checked, it is sound" in check, check[-600:])
        wrong = []
        for name, _, pages, sheets in sorted(self.expected):
            number = int(name[6:9])
            if number > 255:
                continue
            answers = (self.guest.controller_request(1, number),
                       self.guest.controller_request(4, number))
            if answers != (pages & 0xFF, sheets & 0xFF):
                wrong.append("%s: %s, blankinfo %d/%d" % (name, answers, pages, sheets))
        self.promise("every count served equals blankinfo's", not wrong, "; ".join(wrong))
        restarts = self.agent.unit_property("quorpeld", "NRestarts")
        if plug:
            self.promise("the daemon has not restarted since the boot", restarts == self.restarts,
                         "NRestarts %s, %s after the boot" % (restarts, self.restarts))
        else:
            self.restarts = restarts
            # A cut leaves the pipe behind (/tmp is on the root file system):
            # the first start after the boot finds it stale, replaces it and
            # serves.
            self.promise("after a power cut the daemon did not restart (the pipe the cut left "
                         "is replaced)", restarts == "0", "NRestarts %s" % restarts)
            self.restarts_after_cuts[restarts] += 1
        return seconds

    def pull(self):
        """Pulls the stick and waits until the kiosk has taken note: the
        daemon says the medium is gone and systemd has no job left, so that
        no notice of this plug comes after the next one."""
        self.guest.pull_stick(STICK)
        self.guest.throttle_stick(0, 0)

        def settled():
            state = self.agent.output("systemctl show -P StatusText quorpeld; "
                                      "systemctl list-jobs --no-legend | wc -l").split("\n")
            return state[0] == "medium unmounted" and state[1].strip() == "0"

        wait_for("the kiosk to take note of the pull", settled, 300)

    def quiet_pull(self):
        """Pulls the served stick and checks it on the host: sound, the new
        blanksInfo.txt, no leftover that outlived a rewrite."""
        self.pull()
        code, faults = fatimage.fsck_faults(self.image)
        self.promise("a served stick: fsck.fat -n finds nothing but the dirty flag and the "
                     "free-cluster hint", not faults and code in (0, 1),
                     "status %d: %s" % (code, faults))
        records = parse_records(fatimage.read_text(self.image, "/blanks/blanksInfo.txt"))
        self.promise("a served stick holds the new blanksInfo.txt", records == self.expected,
                     "%s" % (sorted(records ^ self.expected) if records is not None
                             else "torn or missing"))
        leftovers = {name for name in fatimage.names(self.image, "/blanks")
                     if TEMPORARY.match(name)}
        self.promise("no temporary file outlives a rewrite", not (leftovers & self.leftovers),
                     "still there: %s" % sorted(leftovers & self.leftovers))
        self.leftovers = leftovers
        self.old = records

    def after_fault(self, instant_hint):
        """The host's checks of the stick as the fault left it; returns the
        instant the fault fell on."""
        code, faults = fatimage.fsck_faults(self.image)
        kinds = sorted({kind for kind, word in DAMAGE
                        for line in faults if word in line}) or (
            ["other: %s" % faults[:3]] if faults else [])
        for kind in kinds:
            self.damage[kind] += 1
        if not faults:
            self.damage["none"] += 1
        text = fatimage.read_text(self.image, "/blanks/blanksInfo.txt")
        records = parse_records(text)
        self.promise("blanksInfo.txt is never missing once it existed",
                     text is not None or self.old is None)
        self.promise("blanksInfo.txt is whole after the fault", text is None or records is not None,
                     repr(text[-200:]) if text else "")
        is_old = records is not None and records == self.old
        is_new = records is not None and records == self.expected
        self.promise("blanksInfo.txt is the old one or the new one after the fault",
                     text is None or is_old or is_new,
                     "records beyond old and new: %s" % (
                         sorted((records or set()) - (self.old or set()) - self.expected)))
        names = {name for name in fatimage.names(self.image, "/blanks") if TEMPORARY.match(name)}
        self.promise("temporary files do not pile up", len(names - self.leftovers) <= 1,
                     "new ones: %s" % sorted(names - self.leftovers))
        if instant_hint:
            instant = instant_hint
        elif faults or names - self.leftovers:
            instant = "in the rewrite"
        elif is_new and self.old != self.expected:
            instant = "after the rewrite"
        else:
            instant = "before the rewrite"
        stamp("fault at %s: fsck.fat -n %s; blanksInfo.txt %s; temporary files %s" % (
            instant, kinds or "sound", "new" if is_new else "old" if is_old else
            "missing" if text is None else "other", sorted(names)))
        return instant

    def journal_instant(self, cursor):
        """Where a pull fell, from the daemon's journal (the guest runs on)."""
        lines = self.agent.journal("quorpeld", cursor)
        if "The new blanks storage is appear." not in lines:
            return "in the check or the mount"
        if "Store new specification file" not in lines:
            return "in the scan"
        return None

    # --- faults -------------------------------------------------------------
    def fault_plug(self, writes=None, delay=None, reads=0):
        """Plugs the stick with throttled writes and returns once the fault is
        due: after writes write requests, or delay seconds after the plug, or
        once the stick is served (whichever comes first). Returns what
        triggered it."""
        self.guest.throttle_stick(WRITES_PER_SECOND, reads)
        started = time.monotonic()
        self.guest.plug_stick(STICK, self.image)
        asked = started
        while True:
            now = time.monotonic()
            if delay is not None and now - started >= delay:
                return "delay %.1f s" % delay
            if writes is not None and self.guest.stick_requests(STICK)[1] >= writes:
                return "%d writes" % writes
            if now - asked > 3:
                asked = now
                if self.test.status_text() == self.serving():
                    return "served"
            time.sleep(0.05)

    def print_fault(self):
        """Starts a print of a random blank that reads it from the stick
        (page cache dropped, reads throttled); returns the thread's result
        holder, the blank's bytes and the printer file's offset."""
        self.agent.run("sync; echo 3 >/proc/sys/vm/drop_caches")
        self.guest.throttle_stick(0, PRINT_READS_PER_SECOND)
        number = self.random.randint(1, min(self.count, 255))
        with open(self.blank_path(number), "rb") as blank:
            data = blank.read()
        offset = os.path.getsize(self.guest.printer_file)
        answer = {}

        def send():
            try:
                answer["value"] = self.guest.controller_request(2, number, 300)
            except Exception as problem:  # noqa: BLE001 - reported below
                answer["error"] = str(problem)

        sender = threading.Thread(target=send, daemon=True)
        sender.start()
        return sender, answer, data, offset, number

    def pull_round(self, kind):
        self.change_blanks()
        started = time.monotonic()
        cursor = self.agent.journal_cursor()
        if kind == "print":
            self.served_plug()
            sender, answer, data, offset, number = self.print_fault()
            time.sleep(self.random.uniform(0, 2.0))
            printing = sender.is_alive()
            self.pull()
            sender.join(300)
            with open(self.guest.printer_file, "rb") as printed:
                printed.seek(offset)
                got = printed.read()
            value = answer.get("value")
            self.promise("a print the pull cut short answers 1 and sent a beginning of the "
                         "blank; 0 only for the whole blank",
                         (value == 0 and got == data) or (value == 1 and data.startswith(got)),
                         "blank %d: answer %r, %d of %d bytes printed" % (
                             number, answer, len(got), len(data)))
            status = self.guest.controller_request(3, 1)
            self.promise("the status request after a print cut short tells the truth (0)",
                         status == 0, "answered %r" % status)
            # A print answered 0 despite the pull had read the whole blank
            # before it.
            instant = ("during a print, answered %s" % value) if printing else "after a print"
            self.after_fault(instant)
        else:
            if kind == "writes":
                trigger = self.fault_plug(writes=self.random.randint(1, min(self.write_requests)))
            else:
                trigger = self.fault_plug(delay=self.random.uniform(0, max(self.plug_seconds)),
                                          reads=READS_PER_SECOND)
            self.pull()
            instant = self.after_fault(self.journal_instant(cursor))
            stamp("pull (%s, %s) fell %s" % (kind, trigger, instant))
        self.instants["pull " + instant] += 1
        self.served_plug()
        self.quiet_pull()
        self.fault_seconds.append(time.monotonic() - started)

    def cut_round(self, kind):
        self.change_blanks()
        started = time.monotonic()
        if kind == "print":
            self.served_plug()
            self.print_fault()
            time.sleep(self.random.uniform(0, 2.0))
            self.guest.power_cut()
            hint = "during or after a print"
        else:
            trigger = self.fault_plug(writes=self.random.randint(1, min(self.write_requests)))
            self.guest.power_cut()
            stamp("power cut after %s" % trigger)
            hint = None
        instant = self.after_fault(hint)
        self.instants["power cut " + instant] += 1
        booted = time.monotonic()
        self.guest.start(keep_overlay=True)
        self.guest.plug_stick(STICK, self.image)
        self.guest.wait_ready(900)
        self.served_plug(plug=False)
        self.boot_seconds.append(time.monotonic() - booted)
        stamp("boot after the cut to serving took %.0f s" % self.boot_seconds[-1])
        self.quiet_pull()
        self.fault_seconds.append(time.monotonic() - started)

    def change_blanks(self):
        numbers = self.random.sample(range(1, self.count + 1), self.random.randint(1, 6))
        self.write_blanks(numbers)

    # --- figures ------------------------------------------------------------
    def figures(self):
        lines = ["fault campaign, seed %d: %d blanks on the stick, %s" % (
            self.seed, self.count, ", ".join("%s %d" % item for item in sorted(
                self.instants.items())))]
        lines.append("  fsck.fat -n after the fault: %s; checks at the mount that wrote (the "
                     "dirty flag of a pulled stick included): %d" % (
            ", ".join("%s %d" % item for item in sorted(self.damage.items())), self.repairs))
        for name, (checked, broken) in self.promises.items():
            lines.append("  %-100s checked %4d, broken %d" % (name, checked, broken))
        if self.fault_seconds:
            lines.append("  time per fault: median %.0f s, max %.0f s; campaign %.0f s" % (
                statistics.median(self.fault_seconds), max(self.fault_seconds),
                time.monotonic() - self.started))
        if self.boot_seconds:
            lines.append("  boot after a cut to serving: %s s; NRestarts after the boot: %s" % (
                ", ".join("%.0f" % seconds for seconds in self.boot_seconds),
                ", ".join("%s: %d" % item for item in sorted(self.restarts_after_cuts.items()))))
        return "\n".join(lines)

    def run(self):
        stamp("fault campaign: %d pulls, %d power cuts, seed %d (QUORPEL_FAULT_SEED=%d "
              "repeats it)" % (self.pulls, self.cuts, self.seed, self.seed))
        self.make_forms()
        self.make_stick()
        self.served_plug()
        self.quiet_pull()
        # The short campaign has one pull of each kind; a long one draws them.
        kinds = ["writes", "scan", "print"]
        rounds = [("pull", kinds[index % 3] if self.pulls <= 6 else self.random.choice(
            ["writes", "writes", "scan", "scan", "print"])) for index in range(self.pulls)]
        rounds += [("cut", "rescan" if index == 0 or self.random.random() < 0.7 else "print")
                   for index in range(self.cuts)]
        if self.pulls > 6:
            self.random.shuffle(rounds)
        for number, (fault, kind) in enumerate(rounds, 1):
            stamp("fault %d of %d: %s, %s" % (number, len(rounds), fault, kind))
            if fault == "pull":
                self.pull_round(kind)
            else:
                self.cut_round(kind)
            print(self.figures(), flush=True)
        return self.figures()


def run(test, pulls, cuts, blanks, seed):
    campaign = Campaign(test, pulls, cuts, blanks, seed)
    try:
        return campaign.run()
    finally:
        print(campaign.figures(), flush=True)
        if campaign.guest.plugged:
            try:
                campaign.guest.pull_stick(STICK)
            except Failure:
                pass
