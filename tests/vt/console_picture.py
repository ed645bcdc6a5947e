#!/usr/bin/env python3
"""The README's picture of the lock screen on a real Linux console: the guest of the console suite
boots, quorl locks tty1, and QEMU's screendump of the VGA text mode is written as a PNG.
usage: console_picture.py BUILD_DIR OUT.png, or console_picture.py BUILD_DIR --check COMMITTED.png
(status 1 when the committed picture is not what the program shows now)."""

import os
import shutil
import struct
import sys
import tempfile
import zlib

from run_vt import DATE, Suite, build_guest
from vt_machine import Machine


def ppm_pixels(path):
    """Width, height and the RGB bytes of a binary PPM (P6, 255), as QEMU writes it."""
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError("not a PPM of 8-bit RGB: %r" % fields)
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[at + 1:at + 1 + 3 * width * height]


def png(width, height, rgb):
    """An RGB PNG of the pixels, with nothing in it but them, so the same screen gives the same
    file."""
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    rows = b"".join(b"\0" + rgb[3 * width * y:3 * width * (y + 1)] for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def main(argv):
    if argv[2] == "--check":
        return check(argv[1], argv[3])
    shoot(os.path.abspath(argv[1]), os.path.abspath(argv[2]))
    return 0


def check(build, committed):
    fresh = os.path.join(tempfile.mkdtemp(prefix="vt-picture-"), "console.png")
    try:
        shoot(os.path.abspath(build), fresh)
        with open(fresh, "rb") as a, open(committed, "rb") as b:
            if a.read() == b.read():
                return 0
        print("%s is not what the console shows now: run make docs and commit" % committed)
        return 1
    finally:
        shutil.rmtree(os.path.dirname(fresh), ignore_errors=True)


def shoot(build, out):
    guest = build_guest(build)
    work = tempfile.mkdtemp(prefix="vt-picture-", dir=guest)
    suite = Suite(build)
    try:
        suite.m = Machine(guest, work)
        suite.m.run("date -s '%04d-%02d-%02d 09:30:00' >/dev/null" % (DATE[2], DATE[1], DATE[0]))
        suite.start()
        suite.screen_is("", what="the lock screen")
        shot = os.path.join(work, "console.ppm")
        suite.m.monitor("screendump", filename=shot)
        width, height, rgb = ppm_pixels(shot)
        with open(out + ".new", "wb") as f:
            f.write(png(width, height, rgb))
        os.replace(out + ".new", out)
    finally:
        if hasattr(suite, "m"):
            suite.m.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
