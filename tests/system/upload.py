"""The kiosk's upload through an outage of the collector, and the alert for
print records that do not reach it.

First Debian's own restart settings, with the fleet's restart drop-in moved
aside: the collector stopped, one print, and systemd-journal-upload is
failed within seconds (it exits at once when it cannot connect, and the unit
gives up after 5 restarts in 10 s). Then with the drop-in, as the fleet's
page sets the kiosk up: the collector stays away for OUTAGE seconds while the
kiosk prints; meanwhile the upload is started again every 10 s and never
fails, and the package's QuorpeldUploadStalled reaches the owner's pager,
naming the kiosk (its 30 minutes shortened to STALLED_AGE seconds in a copy of
the rule file, the only change). The collector is started again and nothing
is typed on the kiosk: every print record of the outage reaches the
collector (measured), quorpel-tally counts each print once, and the alert is
resolved.

    run(test, collector, scrape_port)
        test: the running KioskTest in the fleet (fleet.join done, with
        node_exporter set up by health or here); collector: the running
        fleet.Collector; scrape_port: the host's port of the guest's
        node_exporter
"""

import os
import time

import fleet
import health
import owner
from harness import Failure, Scenario, stamp, wait_for

UNIT = "systemd-journal-upload"
RESTART_DROPIN = "/etc/systemd/system/systemd-journal-upload.service.d/restart.conf"
ALERT = "QuorpeldUploadStalled"
# The rule's age of the upload's last saved place, and what it is here.
RULE_AGE = "time() - quorpel_upload_state_timestamp_seconds > 1800"
STALLED_AGE = 60
STALLED_FOR = 60
# quorpel-upload-status.timer's period, the drop-in's RestartSec.
STATUS_PERIOD = 30
RESTART_SEC = 10
OUTAGE = 120
# An upload's start and its sending of the outage's journal, in the guest.
CATCH_UP = 20
SLACK = 5
PRINT = 2
BLANK = 1


class Upload(Scenario):
    def __init__(self, test, collector, scrape_port):
        super().__init__(test)
        self.collector = collector
        self.scrape_port = scrape_port
        self.fleet = fleet.Fleet(test, collector)
        self.figures = []
        self.pager = owner.Pager()
        certificates = collector.certificates
        self.monitor = owner.Monitor(
            os.path.join(test.work, "upload"), self.rules(), self.pager,
            targets=["127.0.0.1:%d" % scrape_port],
            tls={"ca_file": certificates.path("fleet-ca.pem"),
                 "cert_file": certificates.path("prometheus.pem"),
                 "key_file": certificates.path("prometheus.key"),
                 "server_name": fleet.Certificates.KIOSK})
        self.machine = self.agent.output("cat /etc/machine-id").strip()

    def figure(self, text):
        stamp(text)
        self.figures.append(text)

    def rules(self):
        """The package's rule file with the stalled upload's age shortened."""
        with open(self.test.alert_rules) as source:
            text = source.read()
        if RULE_AGE not in text:
            raise Failure("the packaged rules have no %r" % RULE_AGE)
        os.makedirs(os.path.join(self.test.work, "upload"), exist_ok=True)
        path = os.path.join(self.test.work, "upload", "quorpeld-alerts.yml")
        with open(path, "w") as out:
            out.write(text.replace(RULE_AGE, RULE_AGE.replace("1800", str(STALLED_AGE))))
        return path

    # --- the kiosk and the collector ----------------------------------------
    def printed(self):
        """The print records in the kiosk's journal, of every boot."""
        return int(self.agent.output("journalctl -q --no-pager MESSAGE_ID=%s -o cat "
                                     "--output-fields=MESSAGE_ID | wc -l"
                                     % fleet.PRINT_RECORD).strip())

    def collected(self):
        """The kiosk's print records at the collector."""
        return len(self.collector.entries("MESSAGE_ID=" + fleet.PRINT_RECORD,
                                          "_MACHINE_ID=" + self.machine))

    def caught_up(self, timeout):
        """Waits until the collector holds as many of the kiosk's print
        records as the kiosk (a copy sent twice counts twice here: more is a
        failure the tally has to mend)."""
        want = self.printed()
        return wait_for("the kiosk's %d print records at the collector" % want,
                        lambda: self.collected() >= want, timeout, 0.5)

    def print_one(self):
        self.check(self.guest.controller_request(PRINT, BLANK, 120) == 0,
                   "print blank %d during the collector's outage" % BLANK)

    def upload_state(self):
        return dict(line.split("=", 1) for line in self.agent.output(
            "systemctl show -p ActiveState -p SubState -p NRestarts -p Result %s" % UNIT)
            .splitlines() if "=" in line)

    # --- steps ------------------------------------------------------------
    def start(self):
        if self.test.status_text() != "serving 3 blanks":
            self.guest.plug_stick("stick", self.test.stick)
            self.test.wait_status("serving 3 blanks", 300)
        self.pager.start()
        self.monitor.start()
        self.caught_up(120)
        # quorpel-upload-status has run and node_exporter serves its file.
        try:
            wait_for("Prometheus to read the upload's progress", lambda: self.monitor.query(
                "quorpel_upload_pending_prints == 0 and time() - "
                "quorpel_upload_state_timestamp_seconds < 300"), STATUS_PERIOD + 60, 1)
        except Failure:
            self.check(False, "the kiosk's upload progress reaches Prometheus: %s" % self.agent.run(
                "cat /run/quorpeld/metrics/quorpel-upload.prom; systemctl status --no-pager "
                "quorpel-upload-status.service | tail -n 5", check=False)[1])
            raise
        self.check(True, "the kiosk's upload progress reaches Prometheus, nothing pending")

    def without_dropin(self):
        """Debian's restart settings alone: the upload is failed seconds after
        the collector went away."""
        self.agent.run("mv %s /root/restart.conf.aside && systemctl daemon-reload && "
                       "systemctl restart %s" % (RESTART_DROPIN, UNIT))
        self.collector.stop()
        stopped = time.monotonic()
        self.print_one()
        state = wait_for("the upload failed under Debian's settings",
                         lambda: (lambda s: s if s.get("ActiveState") == "failed" else None)(
                             self.upload_state()), 60, 0.5)
        self.figure("Debian's settings alone: the upload failed %.1f s after the collector "
                    "went away (NRestarts %s, result %s)"
                    % (time.monotonic() - stopped, state.get("NRestarts"), state.get("Result")))
        self.check(True, "without the restart drop-in the upload stays failed")
        # Mended as the fleet's page sets it up; the upload is started by
        # hand once, as it would have to be on a kiosk without the drop-in.
        self.agent.run("mv /root/restart.conf.aside %s && systemctl daemon-reload && "
                       "systemctl reset-failed %s && systemctl start %s"
                       % (RESTART_DROPIN, UNIT, UNIT))
        return stopped

    def outage(self, stopped):
        """The collector away for OUTAGE seconds, prints meanwhile, until the
        alert has come; returns the host's time of the alert's arrival."""
        restarts = int(self.upload_state().get("NRestarts", "0"))
        self.print_one()
        bound = STALLED_AGE + STATUS_PERIOD + STALLED_FOR + 2 * owner.INTERVAL + SLACK
        # A print in the middle of the outage.
        time.sleep(max(0.0, stopped + OUTAGE / 2 - time.monotonic()))
        self.print_one()
        arrived, alert = self.pager.wait(ALERT, "firing", bound + 60, stopped)
        seconds = arrived - stopped
        saved = self.agent.output("echo $(( $(date +%%s) - $(stat -c %%Y %s) ))"
                                  % fleet.UPLOAD_STATE).strip()
        self.figure("the upload's place was last saved %s s before the alert came" % saved)
        self.figure("collector away to %s at the pager: %.1f s (bound %d s: the rule's age "
                    "%d s, the status timer's %d s, its \"for\" %d s, a scrape and an "
                    "evaluation, %d s slack)" % (ALERT, seconds, bound, STALLED_AGE,
                                                 STATUS_PERIOD, STALLED_FOR, SLACK))
        # The upload's last saved place came at or before the stop.
        self.check(STALLED_FOR <= seconds <= bound,
                   "%s reached the pager %.1f s after the collector went away (%d..%d s)"
                   % (ALERT, seconds, STALLED_FOR, bound))
        self.check(alert["labels"].get("instance") == "127.0.0.1:%d" % self.scrape_port
                   and "have not reached the collector" in alert.get("annotations", {}).get(
                       "summary", ""),
                   "the alert names the kiosk: %s %s" % (alert["labels"].get("instance"),
                                                        alert.get("annotations", {}).get(
                                                            "summary")))
        # A print near the outage's end, and the rest of it.
        time.sleep(max(0.0, stopped + OUTAGE - 5 - time.monotonic()))
        self.print_one()
        time.sleep(max(0.0, stopped + OUTAGE - time.monotonic()))
        state = self.upload_state()
        later = int(state.get("NRestarts", "0"))
        self.check(state.get("ActiveState") != "failed" and later - restarts >= 5,
                   "through %.0f s without the collector the upload was started again %d "
                   "times and is %s/%s, not failed" % (time.monotonic() - stopped,
                                                       later - restarts,
                                                       state.get("ActiveState"),
                                                       state.get("SubState")))
        return arrived

    def back(self, stopped, since):
        """The collector back: the records of the outage arrive by
        themselves, counted once; the alert is resolved."""
        self.collector.start()
        started = time.monotonic()
        self.figure("the collector was away %.0f s" % (started - stopped))
        try:
            self.caught_up(RESTART_SEC + 110)
        except Failure:
            self.check(False, "the outage's records reach the collector with no command on "
                       "the kiosk: %d of %d" % (self.collected(), self.printed()))
            raise
        seconds = time.monotonic() - started
        self.figure("collector back to every record of the outage at the collector: %.1f s "
                    "(the drop-in restarts the upload every %d s)" % (seconds, RESTART_SEC))
        bound = RESTART_SEC + CATCH_UP
        self.check(seconds <= bound, "the outage's records reached the collector %.1f s after "
                   "it was back, with no command on the kiosk (at most %d s)" % (seconds, bound))
        rows = self.fleet.tally(since)
        self.fleet.tallied(rows, {"blank_%03d.prn" % BLANK: {"prints": 4, "pages": 4,
                                                            "sheets": 4}},
                           "the outage's four prints")
        total, copies = self.fleet.collected()
        self.figure("the collector holds %d print records, %d of them copies sent again"
                    % (total, copies))
        bound = STATUS_PERIOD + 3 * owner.INTERVAL + SLACK
        arrived, _ = self.pager.wait(ALERT, "resolved", bound + 60, started)
        self.figure("collector back to %s resolved: %.1f s" % (ALERT, arrived - started))
        self.check(arrived - started <= bound, "%s was resolved %.1f s after the collector was "
                   "back (at most %d s)" % (ALERT, arrived - started, bound))

    def diagnose(self):
        print("---- journalctl -u %s (end)" % UNIT)
        print(self.agent.run("journalctl -q --no-pager -u %s -u quorpel-upload-status -n 30; "
                             "cat /run/quorpeld/metrics/quorpel-upload.prom" % UNIT,
                             check=False)[1])
        print("---- the pager: %s" % self.pager.names())


def run(test, collector, scrape_port):
    upload = Upload(test, collector, scrape_port)
    started = time.monotonic()
    try:
        upload.start()
        # The tally's window (whole seconds) starts after every earlier print.
        time.sleep(1)
        since = upload.agent.output("date -u '+%Y-%m-%d %H:%M:%S'").strip()
        time.sleep(1)
        stopped = upload.without_dropin()
        upload.outage(stopped)
        upload.back(stopped, since)
    except Failure as problem:
        upload.check(False, "upload: %s" % problem)
        upload.diagnose()
    finally:
        upload.monitor.stop()
        upload.pager.stop()
        if not upload.collector.processes:
            upload.collector.start()
    upload.figure("the upload scenario took %.0f s" % (time.monotonic() - started))
    return upload.figures
