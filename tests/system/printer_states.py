"""The printer's own word, on the system test's guest: the installed daemon
against a printer whose state the test sets.

The printer is quorpel-test-lp (lp_device.cpp), a character device made in
user space through CUSE, which the guest's kernel has and the build machine
may not. printer-states.sh puts it under the running quorpeld (a drop-in
points --printer at it) and steers it; the host asks the daemon through the
real controller line and reads what reached the device and the journal.

    run(test)   test: the running KioskTest (guest booted, package deployed,
                the stick with its blanks in); its options name the
                host-built quorpel-test-lp and printer-states.sh
    install(agent, options)   only copies the two into the guest

Checked for ready, paper out, offline, error and a status request that fails
with EIO: the printer-status answer (3/1), a print's answer, what the device
received, the journal's line at each change and none at a repeat; a device
that cannot report its state (ENOTTY): prints go through, 3/1 answers 0, no
state line; a write that fails with EIO in the middle of a print: the print
answers 1 with its ERR line, the device kept only what it accepted, 3/1 tells
the state the printer reports; the device ID at the first open; a print held
by a busy device (CPU time over 10 s, and a stop that ends it within a
second). The states and modes are named here only: what each one answers is
the device's own table (quorpel-test-lp --states).
Then the unit is put back on the emulated parallel port /dev/lp0, which is
always ready: there 3/1 answers 0 and no state line comes.
"""

import json
import os
import re
import shlex
import threading
import time

from harness import Failure, Scenario, stamp, wait_for

GUEST_DIR = "/root/printer-test"
# printer-states.sh's own default.
STATE_DIR = "/run/quorpel-test-lp"
DEVICE = "/dev/quorpel-lp0"
# What the daemon logs at a change of the printer's state: priority, text.
STATE_LINES = {
    "paper-out": (4, "The printer %s is out of paper." % DEVICE),
    "offline": (4, "The printer %s is offline." % DEVICE),
    "error": (4, "The printer %s reports an error." % DEVICE),
    # A status request that fails otherwise than "cannot report".
    "io-error": (4, "The printer %s reports an error." % DEVICE),
    "ready": (5, "The printer %s is ready again." % DEVICE),
}
DEVICE_ID = "MFG:ACME;CMD:PCLXL;MDL:Kiosk 9;CLS:PRINTER;"
DEVICE_ID_LINE = "The printer %s identifies itself as ACME Kiosk 9." % DEVICE
# The usblp device-ID request with 1024 bytes of room, as the daemon sends it,
# and the status request of both printer drivers.
GET_DEVICE_ID = 0x84005001
GET_STATUS = 0x060B
HOLD_SECONDS = 10
# The daemon's own head of a line: level, date and time, class and function.
HEAD = re.compile(r"^[A-Z]+ *: \d+ \w+ \d+/[\d:]+ \S+: ")
STATUS_REQUEST = (3, 1)
PRINT = 2
PRINT_BLANK = 1


def install(agent, options):
    """Copies the host-built test printer and its script into the guest."""
    agent.run("mkdir -p %s" % GUEST_DIR)
    agent.copy_in(options.test_lp, GUEST_DIR + "/quorpel-test-lp", 0o755)
    agent.copy_in(options.printer_states, GUEST_DIR + "/printer-states.sh", 0o755)


class PrinterStates(Scenario):
    def __init__(self, test):
        super().__init__(test)
        self.blank = test.blanks["blank_%03d" % PRINT_BLANK]

    # --- the guest's side -------------------------------------------------
    def states(self, *arguments):
        return self.agent.output("%s/printer-states.sh %s" % (
            GUEST_DIR, " ".join(shlex.quote(str(argument)) for argument in arguments)))

    def received_size(self):
        return int(self.states("received-size").strip())

    def received(self):
        return self.agent.read_file(STATE_DIR + "/received") if self.received_size() else b""

    def entries(self, cursor):
        """The daemon's journal entries after cursor: (priority, message)."""
        after = "--after-cursor=%s" % shlex.quote(cursor) if cursor else ""
        found = []
        for line in self.agent.output("journalctl -q --no-pager -u quorpeld %s -o json "
                                      "--output-fields=PRIORITY,MESSAGE" % after).splitlines():
            entry = json.loads(line)
            message = entry.get("MESSAGE", "")
            if isinstance(message, list):
                message = bytes(message).decode(errors="replace")
            found.append((int(entry.get("PRIORITY", -1)), HEAD.sub("", message)))
        return found

    def state_lines(self, cursor):
        """The state and device-ID lines among them."""
        texts = [text for _, text in STATE_LINES.values()] + [DEVICE_ID_LINE]
        return [(priority, message) for priority, message in self.entries(cursor)
                if any(text in message for text in texts) and "The printer" in message]

    # --- the controller's side --------------------------------------------
    def status(self):
        return self.guest.controller_request(*STATUS_REQUEST)

    def print_blank(self, timeout=120):
        return self.guest.controller_request(PRINT, PRINT_BLANK, timeout)

    # --- steps ------------------------------------------------------------
    def setup(self, options):
        install(self.agent, options)
        cursor = self.agent.journal_cursor()
        stamp(self.states("setup").strip())
        self.test.wait_status("serving 3 blanks", 300)
        exec_start = self.agent.unit_property("quorpeld", "ExecStart")
        self.test.require("--printer=%s " % DEVICE in exec_start,
                          "the daemon prints to %s: %s" % (DEVICE, exec_start))
        self.check(self.agent.unit_property("quorpel-test-lp", "ActiveState") == "active",
                   "the CUSE test printer %s runs in the guest" % DEVICE)
        # Without a device ID the first open names no printer.
        lines = self.state_lines(cursor)
        self.check(lines == [], "a printer that is ready and gives no device ID: no printer "
                   "line at the start: %s" % lines)

    def device_id(self):
        """The device ID is logged when the daemon first opens the printer."""
        self.states("device-id", DEVICE_ID)
        cursor = self.agent.journal_cursor()
        self.agent.run("systemctl restart quorpeld", timeout=180)
        self.test.wait_status("serving 3 blanks", 300)
        line = self.agent.wait_journal("quorpeld", "identifies itself", 60, cursor)
        lines = self.state_lines(cursor)
        self.check(lines == [(5, DEVICE_ID_LINE)],
                   "device ID %r at the start: NOTICE %r (all printer lines %s)"
                   % (DEVICE_ID, line, lines))
        # Asked once per process: another status request and print add none.
        self.status()
        self.check(self.print_blank() == 0, "print with the device ID set answers 0")
        self.check(self.state_lines(cursor) == lines, "the device ID is logged once")
        self.states("device-id", "none")
        self.states("clear")

    def ready(self, what):
        """A ready printer: 0, and a print reaches it whole."""
        cursor = self.agent.journal_cursor()
        before = self.received_size()
        answers = [self.status(), self.print_blank(), self.status()]
        data = self.received()[before:]
        self.check(answers == [0, 0, 0],
                   "%s: status, print, status answer %s (0, 0, 0)" % (what, answers))
        self.check(data == self.blank, "%s: the device received exactly blank_%03d.prn "
                   "(%d of %d bytes)" % (what, PRINT_BLANK, len(data), len(self.blank)))
        return self.state_lines(cursor)

    def refusing(self, state):
        """A printer that reports it cannot print: 2, a print answers 1 at once
        and sends nothing, the status stays 2; one WARNING for the change."""
        before = self.received_size()
        cursor = self.agent.journal_cursor()
        self.states("state", state)
        answers = [self.status(), self.status()]
        started = time.monotonic()
        answers.append(self.print_blank())
        took = time.monotonic() - started
        answers.append(self.status())
        after = self.received_size()
        self.check(answers == [2, 2, 1, 2],
                   "%s: status, status, print, status answer %s (2, 2, 1, 2); the print "
                   "answered in %.1f s" % (state, answers, took))
        self.check(after == before, "%s: the device received nothing (%d bytes before, %d "
                   "after)" % (state, before, after))
        lines = self.state_lines(cursor)
        self.check(lines == [STATE_LINES[state]],
                   "%s: one WARNING for the change: %s" % (state, lines))
        refused = [message for priority, message in self.entries(cursor)
                   if "is not ready" in message]
        stamp("%s: the print's log line: %s" % (state, refused))
        # Back to ready: NOTICE once, and a print goes through.
        self.states("state", "ready")
        lines = self.ready("ready after %s" % state)
        self.check(lines == [STATE_LINES["ready"]],
                   "ready after %s: one NOTICE: %s" % (state, lines))

    def cannot_report(self):
        """A device that refuses the status request with ENOTTY: the daemon
        prints as it always has, 3/1 answers 0 (the device opened), and
        nothing is logged about a state, also when it reports again."""
        cursor = self.agent.journal_cursor()
        self.states("state", "cannot-report")
        lines = self.ready("cannot report")
        self.check(lines == [], "cannot report: no printer state line: %s" % lines)
        self.states("state", "ready")
        lines = self.ready("reports ready again after cannot report")
        self.check(lines == [] and self.state_lines(cursor) == [],
                   "reports ready again after cannot report: no printer state line: %s" % lines)

    def failed_write(self):
        """A write that fails with EIO in the middle of a print: the print
        answers 1 and says so at ERR, the device kept the bytes it accepted
        (a beginning of the blank), and 3/1 tells the state the printer
        reports (ready: 0, and no state line)."""
        cursor = self.agent.journal_cursor()
        before = self.received_size()
        self.states("mode", "eio")
        answers = [self.print_blank(), self.status()]
        data = self.received()[before:]
        self.check(answers == [1, 0], "a write fails with EIO: print, status answer %s (1, 0)"
                   % answers)
        self.check(0 < len(data) < len(self.blank) and self.blank.startswith(data),
                   "a write fails with EIO: the device kept the first %d of %d bytes of the "
                   "blank" % (len(data), len(self.blank)))
        failed = "The printer %s has not printed the blank /mnt/storage/blanks/blank_%03d.prn." % (
            DEVICE, PRINT_BLANK)
        errors = [(priority, message) for priority, message in self.entries(cursor)
                  if priority <= 3]
        self.check(errors == [(3, failed)],
                   "a write fails with EIO: one ERR line %r: %s" % (failed, errors))
        lines = self.state_lines(cursor)
        self.check(lines == [], "a write fails with EIO, the printer reports ready: no state "
                   "line: %s" % lines)
        self.states("mode", "accept")
        lines = self.ready("accepting again after EIO")
        self.check(lines == [], "accepting again after EIO: no state line: %s" % lines)

    def held_print(self):
        """A device that holds every write: the daemon waits idle and a stop
        ends the print within a second."""
        self.states("mode", "hold")
        before = self.received_size()
        answer = {}

        def send():
            try:
                answer["value"] = self.print_blank(timeout=HOLD_SECONDS + 120)
            except Exception as problem:  # noqa: BLE001 - reported below
                answer["error"] = str(problem)

        sender = threading.Thread(target=send, daemon=True)
        sender.start()
        # The print holds the device open while it waits.
        pid = self.states("pid").strip()
        wait_for("the daemon holding the printer open", lambda: self.agent.run(
            "ls -l /proc/%s/fd | grep -q %s" % (pid, DEVICE), check=False)[0] == 0, 60, 0.2)
        # The guest's clock runs on under TCG while the host gives its
        # processor to others, and that time is charged to whatever the guest
        # was running: a window over the limit is measured once more (both
        # figures are shown); a daemon that spins fails both by far.
        for attempt in (1, 2):
            seconds, cpu, wakeups, still_open = self.window(pid)
            under = cpu < 0.05 * seconds
            figure = ("CPU time of the daemon during %.2f s of a held print: %.2f s (%.1f%%, "
                      "under 5%%), %d context switches" % (seconds, cpu, 100 * cpu / seconds,
                                                           wakeups))
            if under or attempt == 2:
                self.check(under, figure)
            else:
                stamp("over the limit, measured again: " + figure)
            self.check(still_open == 1 and sender.is_alive(),
                       "the print is still held after the window (device open: %d)" % still_open)
            if under:
                break
        # The stop: systemd's time from entering "deactivating" to reaping
        # the main process, and systemctl stop as a whole.
        cursor = self.agent.journal_cursor()
        stop = self.agent.output(
            "t0=$(cat /proc/uptime); systemctl stop quorpeld; t1=$(cat /proc/uptime); "
            "echo ${t0%% *} ${t1%% *}; systemctl show -P ActiveExitTimestampMonotonic quorpeld; "
            "systemctl show -P ExecMainExitTimestampMonotonic quorpeld; "
            "systemctl show -P ExecMainStatus quorpeld", timeout=120).split()
        stop_command = float(stop[1]) - float(stop[0])
        stop_exit = (int(stop[3]) - int(stop[2])) / 1e6
        self.check(0 <= stop_exit < 1.0,
                   "a stop during the held print: the daemon exited %.3f s after systemd began "
                   "stopping it (systemctl stop took %.2f s; exit status %s)"
                   % (stop_exit, stop_command, stop[4]))
        sender.join(30)
        stamp("the held print's answer: %s; the daemon's lines at the stop: %s" % (
            answer, [line for line in self.entries(cursor) if line[0] <= 5]))
        self.check(self.received_size() == before, "the held device kept nothing")

    def window(self, pid):
        """The daemon's processor time over HOLD_SECONDS: (seconds, processor
        seconds, context switches, how often it holds the device open)."""
        switches = "$(awk '/ctxt_switches/ { n += $2 } END { print n }' /proc/%s/status)" % pid
        values = self.agent.output(
            "s=%(s)s; a=$($s cpu); w0=%(w)s; t0=$(cat /proc/uptime); sleep %(n)d; "
            "b=$($s cpu); w1=%(w)s; t1=$(cat /proc/uptime); "
            "n=$(ls -l /proc/%(pid)s/fd | grep -c %(dev)s); "
            "echo $n $a $b ${t0%%%% *} ${t1%%%% *} $w0 $w1" % {
                "s": GUEST_DIR + "/printer-states.sh", "n": HOLD_SECONDS, "pid": pid,
                "dev": DEVICE, "w": switches}, timeout=HOLD_SECONDS + 120).split()
        still_open = int(values[0])
        cpu_before, cpu_after, up_before, up_after = map(float, values[1:5])
        return (up_after - up_before, cpu_after - cpu_before,
                int(values[6]) - int(values[5]), still_open)

    def teardown(self):
        cursor = self.agent.journal_cursor()
        self.states("teardown")
        self.test.wait_status("serving 3 blanks", 300)
        exec_start = self.agent.unit_property("quorpeld", "ExecStart")
        self.check("--printer=/dev/lp0" in exec_start and DEVICE not in exec_start,
                   "the unit prints to /dev/lp0 again")
        self.check(self.agent.run("test -e %s" % DEVICE, check=False)[0] != 0,
                   "the CUSE test printer is gone")
        # The emulated parallel port reports ready: 0, a print, no state line.
        answers = [self.status()]
        offset = os.path.getsize(self.guest.printer_file)
        answers.append(self.print_blank())
        answers.append(self.status())
        with open(self.guest.printer_file, "rb") as printed:
            printed.seek(offset)
            data = printed.read()
        self.check(answers == [0, 0, 0], "/dev/lp0: status, print, status answer %s" % answers)
        self.check(data == self.blank, "/dev/lp0: the port received blank_%03d.prn (%d bytes)"
                   % (PRINT_BLANK, len(data)))
        lines = [(priority, message) for priority, message in self.entries(cursor)
                 if "The printer /dev/lp0 " in message and priority <= 5]
        self.check(lines == [], "/dev/lp0: no state or device-ID line: %s" % lines)
        # What the lp driver answers to both requests, asked as the daemon
        # asks them (perl is in every Debian).
        probe = self.agent.output(
            "perl -e 'use Fcntl; sysopen(my $d, \"/dev/lp0\", O_WRONLY|O_NONBLOCK) or "
            "die \"open: $!\"; my $s = pack(\"i\", 0); "
            "print ioctl($d, %d, $s) ? sprintf(\"status 0x%%02x\\n\", unpack(\"i\", $s)) "
            ": \"status \" . ($!+0) . \" $!\\n\"; my $b = \"\\0\" x 1024; "
            "print ioctl($d, %d, $b) ? \"device-id answered\\n\" "
            ": \"device-id \" . ($!+0) . \" $!\\n\";'" % (GET_STATUS, GET_DEVICE_ID))
        stamp("lp on the emulated parallel port: " + " / ".join(probe.splitlines()))
        self.check(probe.startswith("status 0x"), "lp answers the status request: %s"
                   % probe.splitlines()[0])


def run(test):
    """The printer states on the running kiosk; leaves the unit on /dev/lp0."""
    started = time.monotonic()
    states = PrinterStates(test)
    states.setup(test.options)
    try:
        ready = states.ready("ready")
        states.check(ready == [], "ready: no printer line: %s" % ready)
        for state in ("paper-out", "offline", "error", "io-error"):
            states.refusing(state)
        states.cannot_report()
        states.failed_write()
        states.device_id()
        states.held_print()
    finally:
        try:
            states.teardown()
        except Failure as problem:
            states.check(False, "teardown: %s" % problem)
    stamp("printer states took %.0f s" % (time.monotonic() - started))
