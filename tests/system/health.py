"""The kiosk's health as its owner sees it: the daemon's metrics through
node_exporter over TLS, the package's alerts in Prometheus on the host, the
owner's pager, the watchdog, and doors that open only to the fleet's
certificates.

The guest's node_exporter is set up by the README's commands (with the
kiosk's certificate and key that fleet.join put in place) and reached by the host
through a forward of qemu's restricted network (Guest.host_forwards). The
daemon writes its metrics file and asks the printer every STATUS_INTERVAL
seconds while idle; the printer is the CUSE test printer of printer_states.
On the host, owner.Monitor runs Prometheus with the package's rule file,
unchanged, and Alertmanager, which posts to owner.Pager.

Checked, with the rules' long waits overlapping: the printer goes out of
paper, and while the rule waits its 2 minutes the doors are tried and, once
Prometheus has seen the paper out, the daemon is stopped for the stale rule
(the file it leaves still says paper out); it is started again with the
printer still out of paper, then the printer is ready again and the daemon
is frozen for the watchdog while the alert is resolved:
- the printer set to paper out, with no request from the controller: the
  paper-out alert reaches the pager within the rule's 2 minutes plus a status
  interval, a scrape and an evaluation (measured); back to ready: resolved;
- the daemon frozen with SIGSTOP: killed by the watchdog within its period and
  started again at the first restart, over the pipe the killed daemon left
  (NRestarts rises by exactly one; measured);
- the daemon stopped longer than the stale rule allows: the stale-metrics
  alert reaches the pager, and is resolved once it runs again;
- the journal upload over mutual TLS delivers a print record to the
  collector; uploads from the guest with the outsider's certificate (another
  CA), with none, and over plain HTTP are refused, and none of their entries
  is in the collector's journal, while the same upload with the kiosk's
  certificate is;
- a scrape with no client certificate or with the outsider's gets no metrics,
  one with Prometheus's certificate does.

    run(test, collector, scrape_port)
        test: the running KioskTest, in the fleet (fleet.join done), the stick
        "stick" pulled; collector: the running fleet.Collector; scrape_port:
        the host's loopback port forwarded to the guest's node_exporter
"""

import datetime
import json
import os
import shlex
import socket
import ssl
import time

import fleet
import owner
import printer_states
from fleet import Certificates
from harness import Failure, Guest, Scenario, stamp, wait_for

NODE_EXPORTER_PORT = 9100
METRICS = "/run/quorpeld/metrics/quorpeld.prom"
STATUS_INTERVAL = 10
# The README's paragraph whose commands set up node_exporter on a kiosk.
KIOSK_HEALTH = "**Health and alerts.**"
# The alerts of the package's rule file that this scenario makes fire.
PAPER_OUT = "QuorpeldPrinterPaperOut"
STALE = "QuorpeldMetricsStale"
# What the rules wait for: the paper-out rule's "for", and the stale rule's
# age of the file plus its "for".
PAPER_OUT_FOR = 120
STALE_AGE = 120
STALE_FOR = 60
# The daemon writes its file at least this often.
WRITE_PERIOD = 60
# Alertmanager's group_wait (1 s), and room for the guest agent's and the
# processes' own delays.
SLACK = 5
PRINT = 2
PRINT_BLANK = 1
# The uploads that probe the collector's door from the guest: their files,
# the uploader, the kiosk's own upload settings that they do without, and
# the collector as the kiosk reaches it.
PROBE_DIR = "/root/upload-probes"
UPLOAD = "/lib/systemd/systemd-journal-upload"
UPLOAD_SETTINGS = "/etc/systemd/journal-upload.conf.d"
COLLECTOR = "%s:%d" % (Certificates.COLLECTOR, Guest.FORWARD_PORT)


def rfc3339(text):
    """A time stamp of Prometheus or Alertmanager (RFC 3339 in UTC, with up
    to nanoseconds) as Unix time."""
    whole, _, fraction = text.rstrip("Z").partition(".")
    moment = datetime.datetime.strptime(whole, "%Y-%m-%dT%H:%M:%S").replace(
        tzinfo=datetime.timezone.utc)
    return moment.timestamp() + float("0." + (fraction or "0"))


class Health(Scenario):
    """The scenario's steps, in the order run() takes them."""

    def __init__(self, test, collector, scrape_port):
        super().__init__(test)
        self.collector = collector
        self.certificates = collector.certificates
        self.scrape_port = scrape_port
        self.pager = owner.Pager()
        self.monitor = owner.Monitor(
            test.work, test.alert_rules, self.pager,
            targets=["127.0.0.1:%d" % scrape_port],
            tls={"ca_file": self.certificates.path("fleet-ca.pem"),
                 "cert_file": self.certificates.path("prometheus.pem"),
                 "key_file": self.certificates.path("prometheus.key"),
                 "server_name": Certificates.KIOSK})
        self.figures = []
        self.started = time.monotonic()

    def states(self, *arguments):
        return self.agent.output("%s/printer-states.sh %s" % (
            printer_states.GUEST_DIR, " ".join(shlex.quote(str(a)) for a in arguments)))

    def figure(self, text):
        stamp(text)
        self.figures.append(text)

    # --- the kiosk ---------------------------------------------------------
    def daemon(self):
        """The daemon with its metrics file and the idle status requests (a
        drop-in after the kiosk's own, when its line lacks them), on the CUSE
        test printer, with the stick in."""
        line = self.agent.output("systemctl cat quorpeld | sed -n 's/^ExecStart=\\(..*\\)$/\\1/p' "
                                 "| tail -n 1").strip()
        added = [option for option in ("--metrics=" + METRICS,
                                       "--status-interval=%d" % STATUS_INTERVAL)
                 if option.split("=")[0] + "=" not in line]
        if added:
            self.agent.add_dropin("quorpeld.service", "metrics",
                                  "[Service]\nExecStart=\nExecStart=%s %s\n"
                                  % (line, " ".join(added)))
        self.guest.plug_stick("stick", self.test.stick)
        printer_states.install(self.agent, self.test.options)
        stamp(self.states("setup").strip())
        self.test.wait_status("serving 3 blanks", 300)
        exec_start = self.agent.unit_property("quorpeld", "ExecStart")
        self.test.require("--metrics=%s " % METRICS in exec_start
                          and "--printer=%s " % printer_states.DEVICE in exec_start,
                          "the daemon writes %s and prints to %s: %s"
                          % (METRICS, printer_states.DEVICE, exec_start))
        wait_for("the metrics file", lambda: self.agent.run(
            "test -s %s" % METRICS, check=False)[0] == 0, 60)
        # The period as the daemon gets it from systemd.
        self.watchdog_seconds = int(self.agent.output(
            "tr '\\0' '\\n' </proc/$(systemctl show -P MainPID quorpeld)/environ | "
            "sed -n 's/^WATCHDOG_USEC=//p'").strip() or "0") / 1e6
        self.check(self.watchdog_seconds > 0,
                   "the unit has a watchdog: WatchdogSec=%g" % self.watchdog_seconds)

    def node_exporter(self):
        """node_exporter as the README says, with TLS."""
        fleet.Fleet(self.test, self.collector).readme_commands(
            KIOSK_HEALTH, "/root", "set up node_exporter on the kiosk")
        wait_for("node_exporter listening", lambda: self.agent.run(
            "grep -qE ':%04X 0+:0000 0A' /proc/net/tcp /proc/net/tcp6"
            % NODE_EXPORTER_PORT, check=False)[0] == 0, 60)

    # --- the owner's side --------------------------------------------------
    def owner(self):
        # The stale rule compares the kiosk's time stamps with Prometheus's
        # clock.
        before = time.time()
        guest = float(self.agent.output("date +%s.%N"))
        offset = guest - (before + time.time()) / 2
        self.figure("the guest's clock is %+.1f s off the host's" % offset)
        self.check(abs(offset) < 10, "the guest's clock is within 10 s of the host's: %+.1f s"
                   % offset)
        self.pager.start()
        self.monitor.start()
        names = self.monitor.alert_names()
        self.check(PAPER_OUT in names and STALE in names,
                   "Prometheus loaded the package's alerts: %s" % names)
        try:
            wait_for("Prometheus to read the kiosk's printer state",
                     lambda: self.monitor.query('quorpeld_printer_state{state="ready"} == 1'),
                     120)
        except Failure:
            self.check(False, "Prometheus scrapes the kiosk over TLS: %s"
                       % self.monitor.target_health())
            raise
        self.check(True, "Prometheus scrapes the kiosk's metrics over TLS with its client "
                   "certificate: %s" % self.monitor.target_health())

    def requests(self):
        """The daemon's counts of requests, from its file: {command: count}."""
        counts = {}
        for line in self.agent.output("grep '^quorpeld_requests_total' %s || true"
                                      % METRICS).splitlines():
            labels, _, value = line.rpartition(" ")
            counts[labels[len("quorpeld_requests_total"):]] = value
        return counts

    def now(self):
        """The guest's time, in microseconds, for journal_entries."""
        return int(self.agent.output("date +%s%6N"))

    def journal_entries(self, since):
        """The unit's journal entries of this boot from the guest's time
        since (microseconds): (seconds since the boot, message). (This
        journalctl passes over some entries when a cursor and a unit are
        given together: the whole boot is read and sorted out here.)"""
        entries = []
        for line in self.agent.output("journalctl -q --no-pager -b -u quorpeld -o json "
                                      "--output-fields=MESSAGE").splitlines():
            entry = json.loads(line)
            if int(entry["__REALTIME_TIMESTAMP"]) < since:
                continue
            message = entry.get("MESSAGE", "")
            if isinstance(message, list):
                message = bytes(message).decode(errors="replace")
            entries.append((int(entry["__MONOTONIC_TIMESTAMP"]) / 1e6, message))
        return entries

    # --- checks ------------------------------------------------------------
    def paper_out(self):
        """Paper out with no request from the controller; the doors are
        checked meanwhile. Returns once Prometheus has seen it (the alert
        pending): (host's monotonic and Unix time of the change, the
        daemon's request counts then)."""
        since = self.now()
        requests = self.requests()
        changed = time.monotonic()
        self.states("state", "paper-out")
        changed_at = time.time()
        self.doors()
        wait_for("Prometheus to see the paper out", lambda: self.alert_state(PAPER_OUT),
                 STATUS_INTERVAL + 3 * owner.INTERVAL + 30, 0.5)
        lines = [message for _, message in self.journal_entries(since)]
        warnings = [line for line in lines if printer_states.STATE_LINES["paper-out"][1] in line]
        self.check(len(warnings) == 1, "the idle daemon logged the paper out once: %s (%d "
                   "lines since the change, the last %s)" % (warnings, len(lines), lines[-3:]))
        return changed, changed_at, requests

    def alert_state(self, name):
        """Prometheus's alert name: [(state, activeAt as Unix time)]."""
        return [(entry["state"], rfc3339(entry["activeAt"]))
                for entry in self.monitor.api("alerts")["alerts"]
                if entry["labels"].get("alertname") == name]

    def paper_out_fired(self, changed, changed_at, requests):
        """The paper-out alert reaches the pager within its bound."""
        bound = PAPER_OUT_FOR + STATUS_INTERVAL + 2 * owner.INTERVAL + SLACK
        arrived, alert = self.pager.wait(PAPER_OUT, "firing", bound + 120, changed)
        seconds = arrived - changed
        active = [moment for _, moment in self.alert_state(PAPER_OUT)]
        fired = rfc3339(alert["startsAt"])
        self.figure("paper out to the pager: %.1f s (bound %d s: the rule's %d s, a status "
                    "interval of %d s, a scrape and an evaluation of %d s each, %d s slack); "
                    "Prometheus saw it %s s after the change and fired it %s s after that, the "
                    "pager had it %.1f s later" % (
                        seconds, bound, PAPER_OUT_FOR, STATUS_INTERVAL, owner.INTERVAL, SLACK,
                        "%.1f" % (active[0] - changed_at) if active else "?",
                        "%.1f" % (fired - active[0]) if active else "?",
                        changed_at + seconds - fired))
        self.check(PAPER_OUT_FOR <= seconds <= bound,
                   "the paper-out alert reached the pager %.1f s after the change (%d..%d s)"
                   % (seconds, PAPER_OUT_FOR, bound))
        self.check(alert["labels"].get("instance") == "127.0.0.1:%d" % self.scrape_port
                   and "out of paper" in alert.get("annotations", {}).get("summary", ""),
                   "the alert names the kiosk and what is wrong: %s %s"
                   % (alert["labels"], alert.get("annotations", {}).get("summary")))
        later = self.requests()
        self.check(later == requests and later, "no request from the controller meanwhile: "
                   "quorpeld_requests_total %s" % {labels: count for labels, count
                                                   in later.items() if count != "0"})

    def stop(self):
        """The daemon stopped, for the stale rule; returns when."""
        stopped = time.monotonic()
        self.agent.run("systemctl stop quorpeld", timeout=120)
        return stopped

    def stale_fired(self, stopped):
        # The file's last write came at most WRITE_PERIOD before the stop.
        low = STALE_AGE - WRITE_PERIOD + STALE_FOR
        bound = STALE_AGE + STALE_FOR + 2 * owner.INTERVAL + SLACK
        arrived, alert = self.pager.wait(STALE, "firing", bound + 120, stopped)
        seconds = arrived - stopped
        self.figure("daemon stopped to the stale-metrics alert at the pager: %.1f s" % seconds)
        self.check(low <= seconds <= bound,
                   "the stale-metrics alert reached the pager %.1f s after the stop (%d..%d s): "
                   "%s" % (seconds, low, bound, alert.get("annotations", {}).get("summary")))
        self.check(not self.pager.alerts(STALE, "firing", arrived - 600)[1:],
                   "the stale-metrics alert came once")

    def start(self):
        """The daemon started again: the stale-metrics alert is resolved."""
        started = time.monotonic()
        self.agent.run("systemctl start quorpeld", timeout=300)
        self.test.wait_status("serving 3 blanks", 300)
        bound = 3 * owner.INTERVAL + SLACK + (time.monotonic() - started)
        self.resolved(STALE, started, bound, "daemon started to the stale-metrics alert resolved",
                      "the stale-metrics alert was resolved %.1f s after the start (at most %.0f s)")

    def back_to_ready(self):
        """Ready again: the paper-out alert is resolved; meanwhile the
        watchdog."""
        ready = time.monotonic()
        self.states("state", "ready")
        wait_for("the daemon's file to say ready", lambda: self.agent.run(
            "grep -q '^quorpeld_printer_state{state=\"ready\"} 1$' %s" % METRICS,
            check=False)[0] == 0, STATUS_INTERVAL + 30)
        self.watchdog()
        bound = STATUS_INTERVAL + 3 * owner.INTERVAL + SLACK
        self.resolved(PAPER_OUT, ready, bound, "ready to resolved at the pager",
                      "the paper-out alert was resolved %.1f s after the printer was ready "
                      "again (at most %d s)")

    def resolved(self, alert, since, bound, figure, what):
        """The alert resolved at the pager within bound seconds of since."""
        arrived, _ = self.pager.wait(alert, "resolved", bound + 120, since)
        seconds = arrived - since
        self.figure("%s: %.1f s" % (figure, seconds))
        self.check(seconds <= bound, what % (seconds, bound))

    def watchdog(self):
        """SIGSTOP: systemd kills the daemon within the watchdog's period and
        starts it again."""
        before = self.agent.output(
            "pid=$(systemctl show -P MainPID quorpeld); n=$(systemctl show -P NRestarts "
            "quorpeld); t=$(cut -d' ' -f1 /proc/uptime); kill -STOP $pid; echo $pid $n $t").split()
        pid, restarts, stopped = before[0], int(before[1]), float(before[2])
        since = self.now() - 5 * 1000000
        timeout = self.watchdog_seconds + 120

        def again():
            state = dict(line.split("=", 1) for line in self.agent.output(
                "systemctl show -p MainPID -p NRestarts -p ActiveState "
                "-p ExecMainStartTimestampMonotonic quorpeld").splitlines() if "=" in line)
            return state if (state["MainPID"] not in ("0", pid)
                             and int(state["NRestarts"]) > restarts
                             and state["ActiveState"] == "active") else None

        state = wait_for("quorpeld killed by the watchdog and running again", again, timeout)
        self.test.wait_status("serving 3 blanks", 300)
        entries = self.journal_entries(since)
        killed = [entry for entry in entries if "Watchdog timeout" in entry[1]]
        kill_seconds = killed[0][0] - stopped if killed else None
        start_seconds = int(state["ExecMainStartTimestampMonotonic"]) / 1e6 - stopped
        self.figure("watchdog: SIGSTOP to the kill %s s, to the new start %.1f s (period %g s, "
                    "NRestarts %d -> %s)" % ("%.1f" % kill_seconds if killed else "never",
                                             start_seconds, self.watchdog_seconds, restarts,
                                             state["NRestarts"]))
        self.check(killed and kill_seconds <= self.watchdog_seconds + 1,
                   "the watchdog killed the frozen daemon within its period of %g s: %s"
                   % (self.watchdog_seconds, killed[0][1] if killed else "no line"))
        results = [message for _, message in entries if "Failed with result" in message]
        self.check(results == ["quorpeld.service: Failed with result 'watchdog'."],
                   "systemd says the daemon failed for the watchdog, and no start after it "
                   "failed: %s" % results)
        # The killed daemon's pipe is still there: the first start after the
        # kill replaces it and serves, so one restart, not two.
        now = int(self.agent.output("systemctl show -P NRestarts quorpeld"))
        self.check(now == restarts + 1,
                   "the watchdog's kill cost exactly one restart: NRestarts %d -> %d"
                   % (restarts, now))

    # --- the doors ---------------------------------------------------------
    def doors(self):
        self.upload_doors()
        self.scrape_doors()

    def upload_doors(self):
        """Uploads from the guest, each of a journal file of one entry of its
        own: only the one with the kiosk's certificate reaches the
        collector."""
        token = os.urandom(6).hex()
        for name in ("kiosk-1.pem", "kiosk-1.key"):
            self.agent.copy_in(self.certificates.path(name, outsider=True),
                               "%s/outsider-%s" % (PROBE_DIR, name), 0o600)
        tls = "/etc/quorpeld/tls/"
        trust = "--trust=%sfleet-ca.pem" % tls
        # name, what it is, its options
        probes = [
            ("outsider", "the outsider's certificate (another CA)",
             ["--url=https://" + COLLECTOR, "--key=%s/outsider-kiosk-1.key" % PROBE_DIR,
              "--cert=%s/outsider-kiosk-1.pem" % PROBE_DIR, trust]),
            ("none", "no client certificate", ["--url=https://" + COLLECTOR, "--key=-",
                                               "--cert=-", trust]),
            ("plain", "plain HTTP", ["--url=http://" + COLLECTOR]),
            ("kiosk", "the kiosk's certificate", ["--url=https://" + COLLECTOR,
                                                  "--key=%skiosk.key" % tls,
                                                  "--cert=%skiosk.pem" % tls, trust]),
        ]
        statuses = {}
        for name, _, options in probes:
            marker = "upload probe %s %s" % (name, token)
            journal = "%s/%s.journal" % (PROBE_DIR, name)
            entry = ("__REALTIME_TIMESTAMP=$(date +%%s%%6N)\\n__MONOTONIC_TIMESTAMP=1\\n"
                     "_BOOT_ID=$(cat /proc/sys/kernel/random/uuid | tr -d -)\\n"
                     "MESSAGE=%s\\n\\n" % marker)
            # The kiosk's own upload settings are hidden from the probe (in a
            # mount namespace of its own): it takes only its options.
            upload = "timeout 60 %s --file=%s --follow=no %s" % (
                UPLOAD, journal, " ".join(options))
            code, output, errors = self.agent.run(
                "rm -f %(j)s && printf \"%(e)s\" | %(r)s "
                "--output=%(j)s - && mkdir -p %(d)s/empty && unshare -m sh -c %(u)s"
                % {"j": journal, "e": entry, "r": fleet.JOURNAL_REMOTE, "d": PROBE_DIR,
                   "u": shlex.quote("mount --bind %s/empty %s && %s"
                                    % (PROBE_DIR, UPLOAD_SETTINGS, upload))},
                timeout=120, check=False)
            statuses[name] = (code, (output + errors).strip().splitlines()[-1:])
        # The probes ran one after the other: once the last one's entry is
        # in, an earlier one's would be too.
        try:
            wait_for("the kiosk's probe in the collector's journal",
                     lambda: self.collector.entries("MESSAGE=upload probe kiosk %s" % token), 60)
        except Failure:
            pass
        for name, what, _ in probes:
            good = name == "kiosk"
            found = len(self.collector.entries("MESSAGE=upload probe %s %s" % (name, token)))
            self.check((statuses[name][0] == 0) == good and found == (1 if good else 0),
                       "an upload from the kiosk with %s %s: status %s %s, %d entries of it "
                       "in the collector's journal" % (
                           what, "is delivered" if good else "is refused", statuses[name][0],
                           statuses[name][1], found))

    def scrape(self, certificate, key):
        """A scrape of the kiosk's node_exporter from the host, through the
        forward: (what it answered, the error)."""
        context = ssl.create_default_context(cafile=self.certificates.path("fleet-ca.pem"))
        if certificate:
            context.load_cert_chain(certificate, key)
        try:
            with socket.create_connection(("127.0.0.1", self.scrape_port), timeout=20) as raw:
                with context.wrap_socket(raw, server_hostname=Certificates.KIOSK) as tls:
                    tls.sendall(b"GET /metrics HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n"
                                % Certificates.KIOSK.encode())
                    answer = b""
                    while True:
                        data = tls.recv(65536)
                        if not data:
                            return answer, None
                        answer += data
        except (OSError, ssl.SSLError) as problem:
            return b"", str(problem)

    def scrape_doors(self):
        paths = self.certificates.path
        for what, certificate, key, good in (
                ("no client certificate", None, None, False),
                ("the outsider's certificate (another CA)", paths("prometheus.pem", True),
                 paths("prometheus.key", True), False),
                ("Prometheus's certificate", paths("prometheus.pem"), paths("prometheus.key"),
                 True)):
            answer, error = self.scrape(certificate, key)
            metrics = b"quorpeld_printer_state{" in answer
            self.check(metrics == good, "a scrape with %s %s: %s" % (
                what, "gets the metrics" if good else "gets none",
                error or "%d bytes, %s" % (len(answer), answer.split(b"\r\n")[0].decode())))

    def delivered(self):
        """A print on the kiosk: its record reaches the collector."""
        machine = self.agent.output("cat /etc/machine-id").strip()
        match = ["MESSAGE_ID=" + fleet.PRINT_RECORD, "_MACHINE_ID=" + machine]
        before = len(self.collector.entries(*match))
        self.check(self.guest.controller_request(PRINT, PRINT_BLANK, 120) == 0,
                   "print blank %d on the ready printer" % PRINT_BLANK)
        try:
            wait_for("the print record at the collector",
                     lambda: len(self.collector.entries(*match)) > before, 120)
        except Failure:
            pass
        records = self.collector.entries(*match)[before:]
        self.check([(record.get("QUORPEL_NUMBER"), record.get("QUORPEL_RESULT"))
                    for record in records] == [(str(PRINT_BLANK), "printed")],
                   "the print's record reached the collector over mutual TLS: %s"
                   % [(record.get("QUORPEL_NUMBER"), record.get("QUORPEL_RESULT"))
                      for record in records])

    def teardown(self):
        self.states("teardown")
        self.test.wait_status("serving 3 blanks", 300)

    def diagnose(self):
        print("---- journalctl -u prometheus-node-exporter -u systemd-journal-upload (end)")
        print(self.agent.run("journalctl -q --no-pager -u prometheus-node-exporter "
                             "-u systemd-journal-upload -n 40", check=False)[1])
        for log in ("owner/prometheus.log", "owner/alertmanager.log", "collector-nginx.log",
                    "collector-nginx-journal-remote-error.log"):
            path = os.path.join(self.test.work, log)
            if os.path.exists(path):
                with open(path, errors="replace") as text:
                    print("---- %s (end)\n%s" % (log, "".join(text.readlines()[-20:])))
        print("---- the pager: %s" % self.pager.names())
        try:
            print("---- Prometheus: the file's age %s, alerts %s" % (
                self.monitor.query("time() - quorpeld_last_update_timestamp_seconds"),
                [(entry["labels"]["alertname"], entry["state"])
                 for entry in self.monitor.api("alerts")["alerts"]]))
        except (Failure, OSError) as problem:
            print("---- Prometheus: %s" % problem)
        print("---- %s\n%s" % (METRICS, self.agent.run(
            "ls -l --time-style=+%%s %s; date +%%s; grep -v '^#' %s; systemctl status quorpeld "
            "--no-pager | head -n 5" % (METRICS, METRICS), check=False)[1]))

    def unexpected(self):
        names = self.pager.names()
        self.check(set(name for name, _ in names) <= {PAPER_OUT, STALE},
                   "the pager got only the alerts made here: %s" % names)


def run(test, collector, scrape_port):
    health = Health(test, collector, scrape_port)
    try:
        health.daemon()
        health.node_exporter()
        health.owner()
        health.delivered()
        # The stale rule's wait runs while the paper-out rule's does: the
        # daemon is stopped once Prometheus has seen the paper out, and the
        # file it left says so.
        changed = health.paper_out()
        stopped = health.stop()
        health.paper_out_fired(*changed)
        health.stale_fired(stopped)
        health.start()
        health.back_to_ready()
        health.unexpected()
        health.teardown()
    except Failure as problem:
        health.check(False, "health: %s" % problem)
        health.diagnose()
    finally:
        health.monitor.stop()
        health.pager.stop()
    health.figure("the health scenario took %.0f s" % (time.monotonic() - health.started))
    return health.figures
