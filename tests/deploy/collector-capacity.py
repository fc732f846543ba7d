#!/usr/bin/env python3
"""The collector's front holding a fleet's following uploads at once, on the
loopback: KIOSKS kiosks (5,000 by default), each with a certificate of its own
and a line in the map, open a TLS connection through the packaged nginx front
to the journal-remote instances behind it, each sends one entry the way a
following systemd-journal-upload does (a chunked POST that stays open), all
stay idle for HOLD seconds, then each sends a second entry and ends its
upload. Passes when no connection was refused or closed, and every kiosk's
file holds its two entries. Prints the figures: how long the connections
took, the front's and the instances' memory and open files.

Bounded: at most KIOSKS connections, every wait has a deadline, and every
process it starts is stopped at the end. Needs an open-file limit of KIOSKS
plus a few hundred for itself (and twice KIOSKS for an nginx worker).

Usage: collector-capacity.py SOURCE_DIR [KIOSKS [HOLD [INSTANCES [WORK_PARENT]]]]
journal-remote's files take 8 MiB each: WORK_PARENT (default the temporary
directory) needs KIOSKS times that free.
"""

import asyncio
import concurrent.futures
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.abspath(sys.argv[1])
KIOSKS = int(sys.argv[2]) if len(sys.argv) > 2 else 5000
HOLD = float(sys.argv[3]) if len(sys.argv) > 3 else 60
INSTANCES = int(sys.argv[4]) if len(sys.argv) > 4 else 8
WORK_PARENT = sys.argv[5] if len(sys.argv) > 5 else None
REMOTE = "/lib/systemd/systemd-journal-remote"
DEADLINE = 900


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def address(n):
    return "127.77.%d.%d" % (n // 256, n % 256)


def run(command, **kwargs):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   **kwargs)


def certificates(tls):
    """The fleet's CA and collector by docs/fleet.md; KIOSKS kiosk
    certificates of that CA, all on one key (only the names differ here)."""
    block = open(os.path.join(SOURCE, "docs/fleet.md")).read()
    block = block.split("<!-- fleet certificates -->\n")[1].split("<!-- end of")[0]
    commands = "\n".join(line[4:] for line in block.splitlines() if line.startswith("    "))
    os.makedirs(tls)
    run(["bash", "-euo", "pipefail", "-c",
         commands.replace("collector.fleet.example", "localhost")], cwd=tls)

    def one(n):
        name = "kiosk-%d" % n
        run(["bash", "-euo", "pipefail", "-c",
             "openssl req -new -key kiosk-1.key -subj /CN=%s.fleet.example -out %s.csr && "
             "openssl x509 -req -in %s.csr -CA fleet-ca.pem -CAkey fleet-ca.key -days 2 "
             "-out %s.pem" % (name, name, name, name)], cwd=tls)

    with concurrent.futures.ThreadPoolExecutor(6) as pool:
        list(pool.map(one, range(2, KIOSKS + 1)))
    with open(os.path.join(tls, "kiosks.map"), "w") as out:
        for n in range(1, KIOSKS + 1):
            out.write('"CN=kiosk-%d.fleet.example" %s;\n' % (n, address(n)))


def entry(n, number):
    text = ("__REALTIME_TIMESTAMP=%d\n__MONOTONIC_TIMESTAMP=%d\n_BOOT_ID=%032x\n"
            "_MACHINE_ID=%032x\n_HOSTNAME=kiosk-%d\nMESSAGE=entry %d of kiosk-%d\n\n"
            % (time.time() * 1e6, 1000 + number, n, n, n, number, n)).encode()
    return b"%x\r\n%s\r\n" % (len(text), text)


class Kiosk:
    def __init__(self, n, tls, port):
        self.n = n
        self.context = ssl.create_default_context(cafile=os.path.join(tls, "fleet-ca.pem"))
        self.context.load_cert_chain(os.path.join(tls, "kiosk-%d.pem" % n),
                                     os.path.join(tls, "kiosk-1.key"))
        self.port = port
        self.reader = self.writer = None

    async def connect(self):
        self.reader, self.writer = await asyncio.open_connection(
            "127.0.0.1", self.port, ssl=self.context, server_hostname="localhost")
        self.writer.write(b"POST /upload HTTP/1.1\r\nHost: localhost\r\n"
                          b"Content-Type: application/vnd.fdo.journal\r\n"
                          b"Transfer-Encoding: chunked\r\n\r\n" + entry(self.n, 1))
        await self.writer.drain()

    def closed(self):
        return self.reader.at_eof() or self.writer.is_closing()

    async def finish(self):
        self.writer.write(entry(self.n, 2) + b"0\r\n\r\n")
        await self.writer.drain()
        answer = await asyncio.wait_for(self.reader.readuntil(b"\r\n\r\n"), 120)
        self.writer.close()
        return answer.startswith(b"HTTP/1.1 202")


def usage(pids):
    """Resident memory of the processes pids (MiB: their own, and pages of
    files they map) and their open files."""
    anonymous = mapped = files = 0
    for pid in pids:
        try:
            with open("/proc/%d/status" % pid) as status:
                fields = dict(line.split(":", 1) for line in status)
            anonymous += int(fields["RssAnon"].split()[0])
            mapped += int(fields["RssFile"].split()[0])
            files += len(os.listdir("/proc/%d/fd" % pid))
        except OSError:
            pass
    return anonymous // 1024, mapped // 1024, files


def children(pid):
    with open("/proc/%d/task/%d/children" % (pid, pid)) as listing:
        return [int(child) for child in listing.read().split()]


async def fleet(tls, port, instance_pids, nginx):
    kiosks = [Kiosk(n, tls, port) for n in range(1, KIOSKS + 1)]
    started = time.monotonic()
    gate = asyncio.Semaphore(200)

    async def connect(kiosk):
        async with gate:
            await asyncio.wait_for(kiosk.connect(), 120)

    results = await asyncio.gather(*(connect(k) for k in kiosks), return_exceptions=True)
    failed = [r for r in results if isinstance(r, BaseException)]
    print("%d kiosks connected in %.1f s, %d failed %s" % (
        KIOSKS - len(failed), time.monotonic() - started, len(failed),
        sorted({repr(f)[:80] for f in failed})[:3]))
    remote = os.path.join(os.path.dirname(tls), "remote")
    deadline = time.monotonic() + DEADLINE
    while len(os.listdir(remote)) < KIOSKS and time.monotonic() < deadline:
        await asyncio.sleep(0.5)
    print("%d kiosk files after %.1f s" % (len(os.listdir(remote)), time.monotonic() - started))
    workers = children(nginx)
    print("front: %d MiB (+%d MiB of files), %d open files; %d instances: %d MiB "
          "(+%d MiB of the kiosks' files), %d open files; the files take %s on disk" % (
              usage([nginx] + workers) + (len(instance_pids),) + usage(instance_pids)
              + (subprocess.run(["du", "-sh", remote], capture_output=True,
                                text=True).stdout.split()[0],)))
    held = time.monotonic()
    while time.monotonic() - held < HOLD:
        await asyncio.sleep(1)
    dropped = sum(1 for k in kiosks if k.reader is not None and k.closed())
    print("after %.0f s idle: %d of %d connections closed" % (HOLD, dropped, KIOSKS))
    gate = asyncio.Semaphore(500)

    async def finish(kiosk):
        async with gate:
            return await kiosk.finish()

    answers = await asyncio.gather(*(finish(k) for k in kiosks if k.reader is not None),
                                   return_exceptions=True)
    accepted = sum(1 for a in answers if a is True)
    print("%d uploads ended with 202 Accepted %s" % (
        accepted, sorted({repr(a)[:100] for a in answers if a is not True})[:3]))
    return not failed and dropped == 0 and accepted == KIOSKS


def main():
    work = tempfile.mkdtemp(prefix="collector-capacity.", dir=WORK_PARENT)
    processes = []
    ok = False
    try:
        free = shutil.disk_usage(work).free
        if free < (KIOSKS * 8 + 10000) * 2**20:
            raise RuntimeError("journal-remote's files take 8 MiB per kiosk: %d MiB free"
                               % (free // 2**20))
        tls = os.path.join(work, "tls")
        made = time.monotonic()
        certificates(tls)
        print("%d kiosk certificates made in %.0f s" % (KIOSKS, time.monotonic() - made))
        remote = os.path.join(work, "remote")
        os.makedirs(remote)
        ports = [free_port() for _ in range(INSTANCES)]
        for n, instance in enumerate(ports):
            processes.append(subprocess.Popen(
                [REMOTE, "--listen-http=127.0.0.1:%d" % instance, "--output=%s/" % remote,
                 "--split-mode=host"], stdout=open(os.path.join(work, "remote-%d.log" % n), "w"),
                stderr=subprocess.STDOUT))
        port = free_port()
        subprocess.run(["bash", "-euc", '. "$1/tests/deploy/collector-front.sh"; shift; '
                        'front_configuration "$@"', "-", SOURCE, SOURCE, work, str(port), tls,
                        os.path.join(tls, "kiosks.map")] + [str(p) for p in ports], check=True)
        # The worker's open files: what this process may have, or the front's own.
        limit = subprocess.run(["bash", "-c", "ulimit -Hn"], capture_output=True,
                               text=True).stdout.strip()
        subprocess.run(["sed", "-i", "s/^worker_rlimit_nofile .*/worker_rlimit_nofile %s;/"
                        % min(int(limit), 45000), os.path.join(work, "nginx.conf")], check=True)
        nginx = subprocess.Popen(["nginx", "-c", os.path.join(work, "nginx.conf"),
                                  "-e", os.path.join(work, "nginx-start.log"),
                                  "-g", "daemon off;"])
        processes.append(nginx)
        deadline = time.monotonic() + 30
        for each in ports + [port]:
            while socket.socket().connect_ex(("127.0.0.1", each)) != 0:
                if time.monotonic() > deadline:
                    raise RuntimeError("nothing listens on %d" % each)
                time.sleep(0.1)
        ok = asyncio.run(asyncio.wait_for(
            fleet(tls, port, [p.pid for p in processes[:INSTANCES]], nginx.pid), DEADLINE))
        for process in processes[:INSTANCES]:
            process.terminate()
            process.wait(60)
        entries = subprocess.run(["journalctl", "--directory", remote, "-o", "cat"],
                                 capture_output=True, text=True).stdout.splitlines()
        print("%d entries in the kiosks' files (wanted %d)" % (len(entries), 2 * KIOSKS))
        ok = ok and len(entries) == 2 * KIOSKS
        with open(os.path.join(work, "nginx-journal-remote-error.log")) as log:
            alerts = [line for line in log if "[alert]" in line or "[emerg]" in line
                      or "worker_connections are not enough" in line]
        print("front's alerts: %d %s" % (len(alerts), alerts[:3]))
    finally:
        for process in reversed(processes):
            if process.poll() is None:
                process.terminate()
                process.wait(60)
        shutil.rmtree(work)
    print("PASS" if ok else "FAIL")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
