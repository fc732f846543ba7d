"""A Debian guest under qemu for the kiosk's system test.

The guest boots from a cached image (see build-image.sh) with its own kernel,
on a copy-on-write overlay, so that every run starts from the same state:

- console on the first 16550 (guest ttyS0), logged to console.log;
- the controller line on the second 16550 (guest ttyS1), a pseudo-terminal on
  the host (Guest.controller_pty), driven with quorpelctl or raw frames;
- the printer on the parallel port (guest lp0), a file on the host;
- qemu-guest-agent on a virtio port: commands, files in and out;
- QMP: USB sticks plugged into and pulled out of an xHCI controller, each
  through a throttle filter in one throttle group, so that a test can slow the
  sticks' reads and writes down to a few requests per second;
- a network card on qemu's user network with restrict=on: the guest reaches
  nothing but, when Guest.forward is set, one host port (Guest.FORWARD_ADDRESS
  and FORWARD_PORT in the guest), with one connection to it per connection the
  guest opens; Guest.forwards adds more (guest port at FORWARD_ADDRESS to a
  host port), and Guest.host_forwards lets the host reach guest ports (a
  loopback port of the host to a port of the guest).

Only the Python standard library is used: QMP and the guest agent are JSON
over unix sockets.

What a scenario uses (see kiosk_test.py):
    guest = Guest(image_dir, work_dir); guest.start(); guest.wait_ready()
    guest.agent.run("command")            -> (status, stdout, stderr)
    guest.agent.copy_in(host_file, "/root/bin/prog")   a host-built program
    guest.agent.add_dropin("quorpeld.service", "name", "[Service]\n...")
    guest.agent.wait_journal("quorpeld", r"regex", timeout, cursor)
    guest.agent.journal_cursor()          the journal's end, for later waits
    guest.controller_request(command, argument)  one raw frame on ttyS1
    guest.controller_pty                  for quorpelctl -c
    guest.plug_stick(name, image); guest.pull_stick(name)
    guest.throttle_stick(writes=3, reads=0)   requests per second, 0: no limit
    guest.stick_requests(name)            (reads, writes) the guest made to it
    guest.printer_file                    what the guest wrote to /dev/lp0
    guest.reboot(); guest.stop()
    guest.power_cut(); guest.start(keep_overlay=True)   kill qemu, boot again
The guest kernel has CUSE (modprobe cuse) and the image holds fuse3.

A whole disk (Guest(..., disk=IMAGE, arch=ARCH), a kiosk image made by
tools/quorpel-fleet-image) boots through the firmware instead, as a board
does: on amd64 OVMF on the same PC, on arm64 AAVMF on qemu's virt board with
a Cortex-A72, where the controller line is a USB serial adapter on the xHCI
bus (guest ttyUSB0) and there is no parallel port. The disk is a copy-on-write
overlay of twice the image's size, so that the image's root has room to grow.
"""

import base64
import json
import os
import re
import select
import shlex
import socket
import subprocess
import termios
import time
import tty
import uuid


# The throttle group of the sticks' filters (see plug_stick).
THROTTLE_GROUP = "sticks"


class Failure(Exception):
    """A check of the system test failed."""


def stamp(text):
    print("[%s] %s" % (time.strftime("%H:%M:%S"), text), flush=True)


def wait_for(what, predicate, timeout, interval=1.0):
    """Polls predicate until it returns something true; returns that."""
    deadline = time.monotonic() + timeout
    while True:
        result = predicate()
        if result:
            return result
        if time.monotonic() >= deadline:
            raise Failure("timed out after %d s waiting for %s" % (timeout, what))
        time.sleep(interval)


class Checks:
    """A test run's checks, each printed with its verdict; the failed ones
    are kept in self.failures. A test that uses it has options (quorpelctl's
    path) and a guest."""

    def check(self, condition, what):
        stamp(("ok: " if condition else "FAIL: ") + what)
        if not condition:
            self.failures.append(what)
        return condition

    def require(self, condition, what):
        if not self.check(condition, what):
            raise Failure(what)

    def quorpelctl(self, *request, timeout_ms=20000):
        """quorpelctl's answer to one request on the guest's controller line."""
        result = subprocess.run([self.options.quorpelctl, "-c", self.guest.controller_pty,
                                 "-t", str(timeout_ms)] + [str(part) for part in request],
                                capture_output=True, text=True)
        return (result.stdout + result.stderr).strip()


class Scenario:
    """A scenario of the kiosk test: the running test's guest, its agent and
    its checks."""

    def __init__(self, test):
        self.test = test
        self.guest = test.guest
        self.agent = test.agent
        self.check = test.check
        self.require = test.require


class JsonSocket:
    """One JSON object per line over a unix stream socket."""

    def __init__(self, path, timeout):
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(path)
                break
            except (FileNotFoundError, ConnectionRefusedError):
                self.sock.close()
                if time.monotonic() >= deadline:
                    raise Failure("no socket at %s" % path)
                time.sleep(0.1)
        self.buffer = b""

    def send(self, message):
        self.sock.sendall(json.dumps(message).encode() + b"\n")

    def receive(self, timeout):
        """Returns the next object, or None when none came within timeout."""
        deadline = time.monotonic() + timeout
        while True:
            # The guest agent may put a 0xff before its answer to a
            # delimited sync; it is no part of the JSON.
            self.buffer = self.buffer.lstrip(b"\xff")
            line, newline, rest = self.buffer.partition(b"\n")
            if newline:
                self.buffer = rest
                if line.strip():
                    return json.loads(line)
                continue
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return None
            ready, _, _ = select.select([self.sock], [], [], remaining)
            if ready:
                data = self.sock.recv(65536)
                if not data:
                    raise Failure("the socket was closed")
                self.buffer += data

    def close(self):
        self.sock.close()


class Qmp:
    """qemu's monitor: commands and the events that come between them."""

    def __init__(self, path):
        self.channel = JsonSocket(path, 30)
        self.events = []
        greeting = self.channel.receive(30)
        if not greeting or "QMP" not in greeting:
            raise Failure("no QMP greeting: %r" % greeting)
        self.command("qmp_capabilities")

    def command(self, name, **arguments):
        message = {"execute": name}
        if arguments:
            message["arguments"] = arguments
        self.channel.send(message)
        while True:
            answer = self.channel.receive(60)
            if answer is None:
                raise Failure("QMP %s: no answer" % name)
            if "event" in answer:
                self.events.append(answer)
                continue
            if "error" in answer:
                raise Failure("QMP %s: %s" % (name, answer["error"].get("desc")))
            return answer.get("return")

    def wait_event(self, name, timeout, match=None):
        deadline = time.monotonic() + timeout
        while True:
            for event in self.events:
                if event["event"] == name and (match is None or match(event)):
                    self.events.remove(event)
                    return event
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise Failure("no QMP event %s within %d s" % (name, timeout))
            answer = self.channel.receive(remaining)
            if answer is not None and "event" in answer:
                self.events.append(answer)


class Agent:
    """qemu-guest-agent: commands run in the guest as root, files in and out."""

    def __init__(self, path):
        self.path = path
        self.channel = None

    def connect(self, timeout):
        """Waits until the agent in the guest answers (it starts late in boot)."""
        if self.channel is not None:
            self.channel.close()
        self.channel = JsonSocket(self.path, 30)
        deadline = time.monotonic() + timeout
        while True:
            token = int(uuid.uuid4().int & 0x7FFFFFFF)
            self.channel.send({"execute": "guest-sync-delimited", "arguments": {"id": token}})
            answer_deadline = min(deadline, time.monotonic() + 5)
            while True:
                answer = self.channel.receive(max(0, answer_deadline - time.monotonic()))
                if answer is None:
                    break
                if answer.get("return") == token:
                    return
            if time.monotonic() >= deadline:
                raise Failure("the guest agent did not answer within %d s" % timeout)

    def command(self, name, timeout=120, **arguments):
        message = {"execute": name}
        if arguments:
            message["arguments"] = arguments
        self.channel.send(message)
        answer = self.channel.receive(timeout)
        if answer is None:
            raise Failure("guest agent %s: no answer within %d s" % (name, timeout))
        if "error" in answer:
            raise Failure("guest agent %s: %s" % (name, answer["error"].get("desc")))
        return answer.get("return")

    def run(self, command, timeout=300, check=True, stdin=None):
        """Runs a shell command in the guest; returns (status, output, errors)."""
        arguments = {"path": "/bin/sh", "arg": ["-c", command], "capture-output": True}
        if stdin is not None:
            arguments["input-data"] = base64.b64encode(stdin.encode()).decode()
        pid = self.command("guest-exec", **arguments)["pid"]
        deadline = time.monotonic() + timeout
        interval = 0.05
        while True:
            status = self.command("guest-exec-status", pid=pid)
            if status.get("exited"):
                break
            if time.monotonic() >= deadline:
                raise Failure("guest command did not end within %d s: %s" % (timeout, command))
            time.sleep(interval)
            interval = min(interval * 2, 1.0)
        output = base64.b64decode(status.get("out-data", "")).decode(errors="replace")
        errors = base64.b64decode(status.get("err-data", "")).decode(errors="replace")
        code = status.get("exitcode", -status.get("signal", 1))
        if check and code != 0:
            raise Failure("guest command failed (%s): %s\n%s%s" % (code, command, output, errors))
        return code, output, errors

    def output(self, command, timeout=300):
        return self.run(command, timeout)[1]

    def write_file(self, guest_path, data, mode=0o644):
        if isinstance(data, str):
            data = data.encode()
        self.run("mkdir -p %s" % shlex.quote(os.path.dirname(guest_path) or "/"))
        handle = self.command("guest-file-open", path=guest_path, mode="wb")
        try:
            for start in range(0, len(data), 48 * 1024):
                chunk = base64.b64encode(data[start:start + 48 * 1024]).decode()
                self.command("guest-file-write", handle=handle, **{"buf-b64": chunk})
        finally:
            self.command("guest-file-close", handle=handle)
        self.run("chmod %o %s" % (mode, shlex.quote(guest_path)))

    def copy_in(self, host_path, guest_path, mode=None):
        """Copies a host file (a host-built binary, a package) into the guest."""
        if mode is None:
            mode = os.stat(host_path).st_mode & 0o777
        with open(host_path, "rb") as source:
            self.write_file(guest_path, source.read(), mode)

    def read_file(self, guest_path):
        handle = self.command("guest-file-open", path=guest_path, mode="rb")
        data = b""
        try:
            while True:
                part = self.command("guest-file-read", handle=handle, count=48 * 1024)
                data += base64.b64decode(part.get("buf-b64", ""))
                if part.get("eof"):
                    break
        finally:
            self.command("guest-file-close", handle=handle)
        return data

    def add_dropin(self, unit, name, text):
        """Writes /etc/systemd/system/UNIT.d/NAME.conf and reloads systemd."""
        directory = "/etc/systemd/system/%s.d" % unit
        self.run("mkdir -p %s" % shlex.quote(directory))
        self.write_file("%s/%s.conf" % (directory, name), text)
        self.run("systemctl daemon-reload")

    def journal_cursor(self):
        """The journal's current end, for waits on lines written after it."""
        text = self.output("journalctl -n 0 --show-cursor -q || true")
        found = re.search(r"-- cursor: (\S+)", text)
        return found.group(1) if found else None

    def journal(self, unit, cursor=None, options=""):
        after = "--after-cursor=%s" % shlex.quote(cursor) if cursor else ""
        return self.output("journalctl -q --no-pager -u %s %s %s -o cat" %
                           (shlex.quote(unit), after, options))

    def wait_journal(self, unit, pattern, timeout, cursor=None):
        """Waits for a journal line of UNIT that matches the regular expression
        pattern (after cursor, if given); returns the line."""
        expression = re.compile(pattern)

        def find():
            for line in self.journal(unit, cursor).splitlines():
                if expression.search(line):
                    return line
            return None

        return wait_for("journal line /%s/ of %s" % (pattern, unit), find, timeout)

    def unit_property(self, unit, name):
        return self.output("systemctl show -P %s %s" % (name, shlex.quote(unit))).strip()


class Guest:
    """A running qemu with the kiosk's devices; see the module's description."""

    # Where the guest finds the forwarded host port.
    FORWARD_ADDRESS = "10.0.2.100"
    FORWARD_PORT = 19532

    # The firmware of a disk's boot: code and a template of its variables.
    FIRMWARE = {
        "amd64": ("/usr/share/OVMF/OVMF_CODE_4M.fd", "/usr/share/OVMF/OVMF_VARS_4M.fd"),
        "arm64": ("/usr/share/AAVMF/AAVMF_CODE.fd", "/usr/share/AAVMF/AAVMF_VARS.fd"),
    }
    # qemu's virt board maps each flash bank as 64 MiB.
    ARM_FLASH_SIZE = 64 * 1024 * 1024

    def __init__(self, image_dir, work_dir, memory="1024", forward=None, forwards=None,
                 host_forwards=None, disks=None, disk=None, arch="amd64"):
        """forward: a host TCP port that the guest reaches at FORWARD_ADDRESS,
        FORWARD_PORT (None: the guest reaches nothing); forwards: more of
        them, {guest port at FORWARD_ADDRESS: host port}; host_forwards:
        {host loopback port: guest port}, for the host to reach the guest
        (a key (address, port) takes another loopback address than
        127.0.0.1); disks: raw image files the guest has from its start as
        read-only virtio disks after its root (vdb, vdc, ...), such as a
        cloud-init seed; disk: a raw disk image booted through the firmware
        of arch (amd64, arm64) instead of image_dir's kernel and root."""
        if arch not in self.FIRMWARE:
            raise ValueError("no firmware for %s" % arch)
        if disk is None and arch != "amd64":
            raise ValueError("the kernel boot is amd64 only")
        self.disks = list(disks or [])
        self.disk = disk
        self.arch = arch
        self.firmware_vars = os.path.join(work_dir, "firmware-vars.fd")
        self.forward = forward
        self.forwards = dict(forwards or {})
        self.host_forwards = dict(host_forwards or {})
        self.image_dir = image_dir
        self.work = work_dir
        self.memory = memory
        self.console_log = os.path.join(work_dir, "console.log")
        self.printer_file = os.path.join(work_dir, "printer.out")
        self.qmp_path = os.path.join(work_dir, "qmp.sock")
        self.agent_path = os.path.join(work_dir, "agent.sock")
        self.overlay = os.path.join(work_dir, "root.qcow2")
        self.process = None
        self.qmp = None
        self.agent = Agent(self.agent_path)
        self.controller_pty = None
        self.plugged = set()

    def start(self, keep_overlay=False):
        """Starts qemu; keep_overlay boots again from the overlay as a killed
        qemu left it (a power cut), else from a fresh one."""
        if not keep_overlay or not os.path.exists(self.overlay):
            backing = self.disk or os.path.join(self.image_dir, "root.img")
            size = [str(2 * os.path.getsize(backing))] if self.disk else []
            subprocess.run(["qemu-img", "create", "-q", "-f", "qcow2", "-F", "raw", "-b",
                            backing, self.overlay] + size, check=True)
            open(self.printer_file, "wb").close()
            if self.disk:
                self.fresh_firmware_vars()
        for path in (self.qmp_path, self.agent_path):
            if os.path.exists(path):
                os.unlink(path)
        # User networking, restricted: no route out; the one forward starts
        # socat for each connection the guest opens to it.
        netdev = "user,id=net0,restrict=on"
        forwards = dict(self.forwards)
        if self.forward:
            forwards[self.FORWARD_PORT] = self.forward
        for guest_port, host_port in sorted(forwards.items()):
            netdev += ",guestfwd=tcp:%s:%d-cmd:socat - TCP:127.0.0.1:%d" % (
                self.FORWARD_ADDRESS, guest_port, host_port)
        for host, guest_port in sorted(self.host_forwards.items(), key=str):
            address, host_port = host if isinstance(host, tuple) else ("127.0.0.1", host)
            netdev += ",hostfwd=tcp:%s:%d-:%d" % (address, host_port, guest_port)
        command = self.machine() + [
            "-smp", "2", "-m", self.memory, "-nodefaults", "-display", "none",
            "-netdev", netdev, "-device", "virtio-net-pci,netdev=net0",
            "-drive", "file=%s,format=qcow2,if=virtio,cache=unsafe" % self.overlay,
            "-serial", "file:%s" % self.console_log,
            "-device", "virtio-serial-pci",
            "-chardev", "socket,id=agent,path=%s,server=on,wait=off" % self.agent_path,
            "-device", "virtserialport,chardev=agent,name=org.qemu.guest_agent.0",
            "-device", "qemu-xhci,id=xhci",
            "-qmp", "unix:%s,server=on,wait=off" % self.qmp_path,
        ]
        for disk in self.disks:
            command += ["-drive", "file=%s,format=raw,if=virtio,readonly=on" % disk]
        if self.arch == "amd64":
            command += ["-serial", "pty", "-parallel", "file:%s" % self.printer_file]
        else:
            # A board's controller: a USB serial adapter, guest ttyUSB0.
            command += ["-chardev", "pty,id=controller",
                        "-device", "usb-serial,chardev=controller,bus=xhci.0"]
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                                        stdout=open(os.path.join(self.work, "qemu.log"), "ab"),
                                        stderr=subprocess.STDOUT)
        self.qmp = Qmp(self.qmp_path)
        # Every stick goes through a throttle filter of this group; no limit
        # until a test sets one.
        self.qmp.command("object-add", **{"qom-type": "throttle-group", "id": THROTTLE_GROUP,
                                          "limits": {}})
        for chardev in self.qmp.command("query-chardev"):
            if chardev["filename"].startswith("pty:"):
                self.controller_pty = chardev["filename"][4:]
        if not self.controller_pty:
            raise Failure("qemu made no pseudo-terminal for the controller line")
        # Held open on the host for the whole run: a pty whose host side
        # nobody has open loses what the guest writes.
        self.pty_keeper = os.open(self.controller_pty, os.O_RDWR | os.O_NOCTTY)
        attributes = termios.tcgetattr(self.pty_keeper)
        attributes[3] &= ~(termios.ECHO | termios.ICANON)
        termios.tcsetattr(self.pty_keeper, termios.TCSANOW, attributes)

    def machine(self):
        """qemu's program, board and boot: the image's kernel, or the firmware
        that boots the disk."""
        if self.disk is None:
            return ["qemu-system-x86_64", "-accel", "tcg",
                    "-kernel", os.path.join(self.image_dir, "vmlinuz"),
                    "-initrd", os.path.join(self.image_dir, "initrd.img"),
                    "-append", "root=/dev/vda rw console=ttyS0,115200 quiet "
                    "systemd.show_status=0"]
        code = self.FIRMWARE[self.arch][0]
        if self.arch == "amd64":
            program = ["qemu-system-x86_64", "-accel", "tcg"]
        else:
            program = ["qemu-system-aarch64", "-M", "virt", "-cpu", "cortex-a72",
                       "-accel", "tcg"]
        return program + [
            "-drive", "if=pflash,format=raw,unit=0,readonly=on,file=%s" % code,
            "-drive", "if=pflash,format=raw,unit=1,file=%s" % self.firmware_vars]

    def fresh_firmware_vars(self):
        """A new board's firmware variables: the firmware's template, padded
        to the flash bank's size on arm64."""
        with open(self.FIRMWARE[self.arch][1], "rb") as template:
            data = template.read()
        if self.arch == "arm64":
            data = data.ljust(self.ARM_FLASH_SIZE, b"\0")
        with open(self.firmware_vars, "wb") as copy:
            copy.write(data)

    def controller_request(self, command, argument, timeout=20):
        """Sends one request frame on the controller line (0xff, command,
        argument, checksum) and returns the result byte of the answer frame,
        or None when no whole answer came within timeout seconds. quorpelctl
        does the same from the shell."""
        fd = os.open(self.controller_pty, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            tty.setraw(fd)
            termios.tcflush(fd, termios.TCIFLUSH)
            os.write(fd, bytes([0xFF, command & 0xFF, argument & 0xFF,
                                (0xFF + command + argument) & 0xFF]))
            answer = b""
            deadline = time.monotonic() + timeout
            while len(answer) < 3:
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    return None
                ready, _, _ = select.select([fd], [], [], remaining)
                if ready:
                    answer += os.read(fd, 3 - len(answer))
                    # Bytes before the start of a frame are line noise.
                    answer = answer[answer.find(b"\xff"):] if b"\xff" in answer else b""
            if answer[2] != (0xFF + answer[1]) & 0xFF:
                raise Failure("bad answer frame %s" % answer.hex())
            return answer[1]
        finally:
            os.close(fd)

    def wait_ready(self, timeout=600):
        """Waits until the guest agent answers and systemd has finished
        booting (or given up on some unit)."""
        self.agent.connect(timeout)
        wait_for("the end of the boot", lambda: self.agent.run(
            "systemctl is-system-running --wait", check=False, timeout=timeout)[1].strip()
            in ("running", "degraded"), timeout)

    def reboot(self, timeout=600):
        self.reboot_to_agent(timeout)
        self.wait_ready(timeout)

    def reboot_to_agent(self, timeout=600):
        """Reboots and waits until the new system's guest agent answers."""
        try:
            self.agent.run("systemctl reboot", check=False, timeout=60)
        except Failure:
            pass  # the agent may be stopped before it answers
        # The agent goes away with the old system; a reset of the machine
        # tells that the old system is gone.
        self.qmp.wait_event("RESET", timeout)
        self.agent.connect(timeout)

    def plug_stick(self, name, image):
        """Plugs a USB stick backed by the raw image file into the xHCI bus,
        through a throttle filter (see throttle_stick)."""
        self.qmp.command("blockdev-add", **{
            "node-name": name, "driver": "throttle", "throttle-group": THROTTLE_GROUP,
            "file": {"driver": "raw", "node-name": name + "-raw",
                     "file": {"driver": "file", "filename": image}}})
        self.qmp.command("device_add", driver="usb-storage", id=name, drive=name,
                         bus="xhci.0", removable=True)
        self.plugged.add(name)

    def pull_stick(self, name, timeout=120):
        """Pulls the stick out without unmounting it; its image then holds
        exactly what the guest had written to the device."""
        self.qmp.command("device_del", id=name)
        self.qmp.wait_event("DEVICE_DELETED", timeout,
                            lambda event: event.get("data", {}).get("device") == name)
        self.qmp.command("blockdev-del", **{"node-name": name})
        self.plugged.discard(name)

    def throttle_stick(self, writes=0, reads=0):
        """Limits the read and write requests per second of every stick (0: no
        limit), from now on, also for a stick already plugged."""
        self.qmp.command("qom-set", path=THROTTLE_GROUP, property="limits",
                         value={"iops-write": writes, "iops-read": reads})

    def stick_requests(self, name):
        """The read and write requests that the guest has made to the stick
        and qemu has completed, since it was plugged: (reads, writes)."""
        for device in self.qmp.command("query-blockstats"):
            if device.get("node-name") == name or "/%s/" % name in device.get("qdev", ""):
                stats = device["stats"]
                return stats["rd_operations"], stats["wr_operations"]
        raise Failure("no stick %s in query-blockstats" % name)

    def power_cut(self):
        """Kills qemu at once (SIGKILL): the guest loses what it had not
        written, as in a power cut. The overlay and the sticks' images stay as
        it left them; start(keep_overlay=True) boots again."""
        self.process.kill()
        self.process.wait()
        self.process = None
        self.qmp.channel.close()
        self.qmp = None
        os.close(self.pty_keeper)
        self.plugged.clear()

    def stop(self):
        if self.process is None:
            return
        try:
            if self.qmp is not None:
                self.qmp.command("quit")
        except Exception:  # noqa: BLE001 - qemu may be gone already
            pass
        try:
            self.process.wait(30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process = None

    def console_tail(self, lines=60):
        try:
            with open(self.console_log, "rb") as log:
                text = log.read().decode(errors="replace")
        except OSError:
            return ""
        return "\n".join(text.splitlines()[-lines:])
