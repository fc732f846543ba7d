"""The owner's side of a fleet on the host: Prometheus with the package's
alert rules, Alertmanager, and a pager that takes Alertmanager's webhook.

Prometheus (Debian's prometheus) scrapes each kiosk's node_exporter over TLS
with a client certificate of the fleet CA, evaluates the rules and hands what
fires to Alertmanager (Debian's prometheus-alertmanager), which posts it to
the pager: a few lines of http.server that keep every notification with the
time it came. Both run as plain processes with their own configuration,
storage in the run's work directory and web ports on the loopback, with short
intervals, so that a rule's own "for" is what a test waits for.

    pager = Pager(); pager.start()
    monitor = Monitor(work, rules, pager, targets=["127.0.0.1:PORT"],
                      tls={"ca_file": ..., "cert_file": ..., "key_file": ...,
                           "server_name": ...})
    monitor.start()
    monitor.query('up{job="kiosks"}')        the instant vector, as a list
    pager.wait("QuorpeldPrinterPaperOut", "firing", timeout, since)
                                             (arrival, the alert as posted)
    monitor.stop(); pager.stop()
"""

import http.server
import json
import os
import subprocess
import threading
import time
import urllib.parse
import urllib.request

from harness import Failure, wait_for
from fleet import free_port

# The scrape job the package's rules name.
JOB = "kiosks"
# Seconds between scrapes and between rule evaluations.
INTERVAL = 5


class Pager:
    """Alertmanager's webhook receiver: every alert of every notification,
    as (monotonic time of arrival, status, alert name, the alert as posted)."""

    def __init__(self):
        self.port = free_port()
        self.received = []
        self.lock = threading.Lock()
        self.server = None

    def url(self):
        return "http://127.0.0.1:%d/" % self.port

    def start(self):
        pager = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):  # noqa: N802 - http.server's name
                arrived = time.monotonic()
                body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                self.send_response(200)
                self.end_headers()
                notification = json.loads(body)
                with pager.lock:
                    for alert in notification.get("alerts", []):
                        pager.received.append((arrived, alert.get("status"),
                                               alert.get("labels", {}).get("alertname"), alert))

            def log_message(self, *arguments):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", self.port), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def alerts(self, name, status, since=0.0):
        """The arrival times of alert name with status ("firing" or
        "resolved") after the monotonic time since."""
        with self.lock:
            return [arrived for arrived, state, alert, _ in self.received
                    if alert == name and state == status and arrived > since]

    def wait(self, name, status, timeout, since=0.0):
        """Waits for the first notification of alert name with status after
        since; returns (its monotonic arrival time, the alert as posted)."""
        def first():
            with self.lock:
                return next(((arrived, alert) for arrived, state, alert_name, alert
                             in self.received if alert_name == name and state == status
                             and arrived > since), None)

        return wait_for("the pager to get %s %s" % (name, status), first, timeout, 0.2)

    def names(self, since=0.0):
        with self.lock:
            return sorted({(alert, state) for arrived, state, alert, _ in self.received
                           if arrived > since})

    def stop(self):
        if self.server is not None:
            self.server.shutdown()
            self.server.server_close()
            self.server = None


class Monitor:
    """Prometheus and Alertmanager on loopback ports."""

    def __init__(self, work, rules, pager, targets, tls):
        self.directory = os.path.join(work, "owner")
        self.rules = rules
        self.pager = pager
        self.targets = targets
        self.tls = tls
        self.prometheus_port = free_port()
        self.alertmanager_port = free_port()
        self.processes = []

    def write_configuration(self):
        """Both files are JSON, which their YAML readers take as it is."""
        os.makedirs(self.directory, exist_ok=True)
        alertmanager = {
            "route": {"receiver": "pager", "group_by": ["alertname", "instance"],
                      "group_wait": "1s", "group_interval": "%ds" % INTERVAL,
                      "repeat_interval": "4h"},
            "receivers": [{"name": "pager", "webhook_configs": [
                {"url": self.pager.url(), "send_resolved": True}]}],
        }
        prometheus = {
            "global": {"scrape_interval": "%ds" % INTERVAL,
                       "scrape_timeout": "%ds" % (INTERVAL - 1),
                       "evaluation_interval": "%ds" % INTERVAL},
            "rule_files": [self.rules],
            "alerting": {"alertmanagers": [{"static_configs": [
                {"targets": ["127.0.0.1:%d" % self.alertmanager_port]}]}]},
            "scrape_configs": [{"job_name": JOB, "scheme": "https", "tls_config": self.tls,
                                "static_configs": [{"targets": self.targets}]}],
        }
        paths = {}
        for name, configuration in (("alertmanager", alertmanager), ("prometheus", prometheus)):
            paths[name] = os.path.join(self.directory, name + ".yml")
            with open(paths[name], "w") as out:
                json.dump(configuration, out, indent=2)
        return paths

    def start(self):
        paths = self.write_configuration()
        check = subprocess.run(["promtool", "check", "config", paths["prometheus"]],
                               capture_output=True, text=True)
        if check.returncode != 0:
            raise Failure("promtool check config: %s%s" % (check.stdout, check.stderr))
        self.spawn("alertmanager", [
            "prometheus-alertmanager", "--config.file=" + paths["alertmanager"],
            "--storage.path=" + os.path.join(self.directory, "alertmanager-data"),
            "--web.listen-address=127.0.0.1:%d" % self.alertmanager_port,
            "--cluster.listen-address="], self.alertmanager_port)
        self.spawn("prometheus", [
            "prometheus", "--config.file=" + paths["prometheus"],
            "--storage.tsdb.path=" + os.path.join(self.directory, "prometheus-data"),
            "--web.listen-address=127.0.0.1:%d" % self.prometheus_port], self.prometheus_port)

    def spawn(self, name, command, port):
        log = open(os.path.join(self.directory, name + ".log"), "ab")
        self.processes.append(subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log,
                                               stderr=subprocess.STDOUT))

        def ready():
            try:
                with urllib.request.urlopen("http://127.0.0.1:%d/-/ready" % port, timeout=2):
                    return True
            except OSError:
                return False

        wait_for("%s ready on port %d" % (name, port), ready, 60, 0.2)

    def api(self, path, **parameters):
        url = "http://127.0.0.1:%d/api/v1/%s" % (self.prometheus_port, path)
        if parameters:
            url += "?" + urllib.parse.urlencode(parameters)
        with urllib.request.urlopen(url, timeout=10) as answer:
            reply = json.load(answer)
        if reply.get("status") != "success":
            raise Failure("Prometheus %s: %s" % (path, reply))
        return reply["data"]

    def query(self, expression):
        """The instant vector of expression: [(labels, value)]."""
        return [(sample["metric"], float(sample["value"][1]))
                for sample in self.api("query", query=expression)["result"]]

    def alert_names(self):
        """The names of the alerting rules Prometheus has loaded."""
        return sorted(rule["name"] for group in self.api("rules")["groups"]
                      for rule in group["rules"] if rule.get("type") == "alerting")

    def target_health(self):
        """(health, last error) of each scraped target."""
        return [(target["health"], target.get("lastError", ""))
                for target in self.api("targets")["activeTargets"]]

    def stop(self):
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(30)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.processes = []
