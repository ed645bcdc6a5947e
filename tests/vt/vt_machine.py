"""The guest machine of the virtual-console tests: QEMU under software emulation, a shell on its
first serial port for requests, and the monitor (QMP) for real key events and sound."""

import base64
import json
import os
import select
import socket
import subprocess
import time

ROWS, COLS = 25, 80
# A request that reaches the guest broken is sent again, up to this many times in all.
REQUEST_TRIES = 5


class GuestError(Exception):
    pass


class ResumeHung(GuestError):
    """Woken from S3, the guest never answered again: the machine is lost."""

    def __init__(self, text, machine):
        super().__init__(text)
        self.machine = machine


class Machine:
    def __init__(self, guest_dir, work_dir, wav_path=None, memory=256, kernel_options=""):
        self.work = work_dir
        self.serial_path = os.path.join(work_dir, "serial.sock")
        self.qmp_path = os.path.join(work_dir, "qmp.sock")
        for path in (self.serial_path, self.qmp_path):
            if os.path.exists(path):
                os.unlink(path)
        audio = []
        if wav_path:
            # QEMU fills the recording from the speaker's state each audio period: 1 ms instead
            # of the 10 ms default keeps a 27 ms note from being read as 20 or 40.
            audio = ["-audiodev", "wav,id=snd0,timer-period=1000,path=" + wav_path,
                     "-machine", "pcspk-audiodev=snd0"]
        # No console= on the kernel's line: its messages go to the current virtual console, as on
        # a PC, and the serial port carries requests alone.
        # S3 offered to the guest (QEMU hides it by default), for the suspend to RAM and back.
        command = ["qemu-system-x86_64", "-accel", "tcg", "-m", str(memory), "-smp", "1",
                   "-global", "PIIX4_PM.disable_s3=0", "-nodefaults", "-vga", "std", "-display", "none", "-no-reboot",
                   "-kernel", os.path.join(guest_dir, "vmlinuz"),
                   "-initrd", os.path.join(guest_dir, "initramfs.gz"),
                   "-append", ("loglevel=4 panic=-1 tsc=unstable " + kernel_options).strip(),
                   "-chardev", "socket,id=ser0,path=%s,server=on,wait=on" % self.serial_path,
                   "-serial", "chardev:ser0",
                   "-qmp", "unix:%s,server=on,wait=off" % self.qmp_path] + audio
        self.log = open(os.path.join(work_dir, "qemu.log"), "wb")
        self.proc = subprocess.Popen(command, stdout=self.log, stderr=subprocess.STDOUT)
        self.serial = self._connect(self.serial_path)
        self.qmp = self._connect(self.qmp_path)
        self.qmp_file = self.qmp.makefile("rwb", buffering=0)
        self.events = []  # the monitor's events not yet waited for, by name
        self._qmp_read()  # the greeting
        self.monitor("qmp_capabilities")
        self.buffer = b""
        self.resent = 0
        self._read_until(b"@@ready\n", 180)

    def _connect(self, path, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            if self.proc.poll() is not None:
                raise GuestError("qemu ended: see " + self.log.name)
            try:
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                s.connect(path)
                return s
            except (FileNotFoundError, ConnectionRefusedError):
                s.close()
                if time.monotonic() > deadline:
                    raise GuestError("no socket " + path)
                # QEMU creates its sockets at start; the connect is simply tried again.
                time.sleep(0.05)

    def _qmp_read(self, event=None):
        """The next reply, or with event the first such event, kept from earlier reads too."""
        while True:
            if event in self.events:
                self.events.remove(event)
                return event
            line = self.qmp_file.readline()
            if not line:
                raise GuestError("the monitor closed")
            reply = json.loads(line)
            if "event" in reply:
                self.events.append(reply["event"])
            elif event is None:
                return reply

    def wait_event(self, name, timeout=60):
        """Waits for the monitor's event (SUSPEND, WAKEUP), also one that came before."""
        self.qmp.settimeout(timeout)
        try:
            return self._qmp_read(name)
        except socket.timeout:
            raise GuestError("no %s event in %d s" % (name, timeout))
        finally:
            self.qmp.settimeout(None)

    def monitor(self, command, **arguments):
        request = {"execute": command}
        if arguments:
            request["arguments"] = arguments
        self.qmp_file.write(json.dumps(request).encode() + b"\n")
        reply = self._qmp_read()
        if "error" in reply:
            raise GuestError("monitor: %s: %s" % (command, reply["error"]))
        return reply.get("return")

    def keys(self, *combos, hold_ms=60):
        """Each combo a QEMU key name or names joined by '-' ("alt-f2", "ctrl-c", "kp_5")."""
        for combo in combos:
            codes = [{"type": "qcode", "data": k} for k in combo.split("-")]
            self.monitor("send-key", keys=codes, **{"hold-time": hold_ms})

    def type_text(self, text):
        names = {" ": "spc", "\n": "ret", "\r": "ret", "/": "slash", ".": "dot", "-": "minus"}
        self.keys(*[names.get(c, c) for c in text])

    def _read_until(self, marker, timeout, *others):
        """The output up to marker (or the first of others found before it, given as well)."""
        deadline = time.monotonic() + timeout
        markers = (marker,) + others
        while True:
            found = [(self.buffer.find(m), m) for m in markers if m in self.buffer]
            if found:
                at, which = min(found)
                before, self.buffer = self.buffer[:at], self.buffer[at + len(which):]
                return (before, which) if others else before
            left = deadline - time.monotonic()
            if left <= 0:
                raise GuestError("the guest did not answer in %d s: %r" % (timeout, self.buffer[-300:]))
            self.serial.settimeout(left)
            try:
                data = self.serial.recv(65536)
            except socket.timeout:
                continue
            if not data:
                raise GuestError("the serial port closed: %r" % self.buffer[-300:])
            self.buffer += data

    def run(self, command, timeout=60, check=True):
        """Runs one shell line in the guest; gives its output, and its status if check is off.
        The line goes framed with its length: one that reached the guest without its head is
        answered "@@again" (tests/vt/guest_init.sh) and sent again."""
        if "\n" in command or not command.isascii():
            raise ValueError("one line of ASCII per request")
        request = b"@@%d:%s\n" % (len(command), command.encode())
        for _ in range(REQUEST_TRIES):
            self.serial.sendall(request)
            out, answer = self._read_until(b"@@rc ", timeout, b"@@again\n")
            if answer == b"@@rc ":
                break
            self.resent += 1
        else:
            raise GuestError("%s: the guest read it broken %d times" % (command, REQUEST_TRIES))
        status = int(self._read_until(b"\n", timeout))
        if check and status != 0:
            raise GuestError("%s: status %d: %s" % (command, status, out.decode(errors="replace")))
        return out if check else (status, out)

    def run_waking(self, command, timeout=60):
        """Runs one shell line that suspends the guest to RAM (echo mem >/sys/power/state), wakes
        the guest through the monitor once it sleeps (its SUSPEND event, then system_wakeup) and
        gives the line's status once it is back. Nothing the guest sends waits on the host's
        answer meanwhile: the line's own answer may be held in the guest until the wake-up."""
        request = b"@@%d:%s\n" % (len(command), command.encode())
        deadline = time.monotonic() + timeout
        woken = False
        for _ in range(REQUEST_TRIES):
            self.serial.sendall(request)
            while b"@@rc " not in self.buffer or b"\n" not in self.buffer.split(b"@@rc ", 1)[1]:
                if b"@@again\n" in self.buffer:
                    break
                if "SUSPEND" in self.events:
                    self.events.remove("SUSPEND")
                    self.monitor("system_wakeup")
                    woken = True
                left = deadline - time.monotonic()
                if left <= 0:
                    text = "%s: no answer in %d s, the machine %s, events %s: %r" % (
                        command, timeout, self.monitor("query-status")["status"], self.events,
                        self.buffer[-300:])
                    raise ResumeHung(text, self) if woken else GuestError(text)
                ready, _, _ = select.select([self.serial, self.qmp], [], [], left)
                if self.qmp in ready:
                    reply = json.loads(self.qmp_file.readline() or b"null")
                    if not reply:
                        raise GuestError("the monitor closed")
                    if "event" in reply:
                        self.events.append(reply["event"])
                if self.serial in ready:
                    data = self.serial.recv(65536)
                    if not data:
                        raise GuestError("the serial port closed")
                    self.buffer += data
            if b"@@again\n" in self.buffer.split(b"@@rc ", 1)[0]:
                self.buffer = self.buffer.split(b"@@again\n", 1)[1]
                self.resent += 1
                continue
            before, rest = self.buffer.split(b"@@rc ", 1)
            status, self.buffer = rest.split(b"\n", 1)
            return int(status)
        raise GuestError("%s: the guest read it broken %d times" % (command, REQUEST_TRIES))

    def wake(self, timeout=60):
        """Waits for the guest to suspend itself, wakes it through the monitor, and waits until
        its shell answers again."""
        self.wait_event("SUSPEND", timeout)
        self.monitor("system_wakeup")
        self.wait_event("WAKEUP", timeout)
        try:
            self.run("true", timeout)
        except GuestError as e:
            raise ResumeHung("no answer after the wake-up: %s" % e, self)

    def load_framebuffer(self):
        """Loads the framebuffer driver and the modules under it, in the order the guest's
        build wrote; the framebuffer console then takes the virtual consoles over."""
        self.run("for m in $(cat /lib/modules/fb.order); do insmod /lib/modules/$m.ko || exit 1; done")

    def vcsa(self, console=1):
        """The console's cells: (rows, cols, cursor x, cursor y, bytes of glyph and attribute)."""
        raw = base64.b64decode(self.run("base64 /dev/vcsa%d" % console))
        return raw[0], raw[1], raw[2], raw[3], raw[4:]

    def wait_for(self, predicate, timeout=60, what="the guest"):
        """Polls until predicate() gives a true value; the last value is kept for the report."""
        deadline = time.monotonic() + timeout
        while True:
            value = predicate()
            if value:
                return value
            if time.monotonic() > deadline:
                raise GuestError("timed out waiting for " + what)

    def close(self):
        try:
            self.monitor("quit")
        except Exception:
            pass
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()
