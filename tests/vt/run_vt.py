#!/usr/bin/env python3
"""The virtual-console suite: boots the guest once, runs each case against quorl on its tty1, and
prints one line per case and a last line "N passed, N failed" (status 1 when any failed).
usage: run_vt.py BUILD_DIR [CASE...]"""

import base64
import concurrent.futures
import contextlib
import os
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

import speaker
from vt_machine import COLS, ROWS, GuestError, Machine, ResumeHung

HERE = os.path.dirname(os.path.abspath(__file__))
DATE = (21, 12, 2026)  # the guest's clock is set to this day, so the lock screen's date is known
UNLOCK = "vt"          # the keys tests/vt/quorl.dat asks for
WRONG = "x"


class CaseFailed(Exception):
    pass


class Suite:
    def __init__(self, build):
        self.build = build
        self.expected_cache = {}
        self.settings = os.path.join(HERE, "quorl.dat")

    # ---- what the in-memory console holds ----

    def cells_tool(self, keys, *flags):
        """What quorl-vt-cells prints after typing keys on the lock screen."""
        asked = (keys,) + flags
        if asked not in self.expected_cache:
            tool = os.path.join(self.build, "tools", "quorl-vt-cells")
            self.expected_cache[asked] = subprocess.run(
                [tool, *flags, self.settings] + [str(n) for n in DATE] + [keys],
                check=True, stdout=subprocess.PIPE).stdout
        return self.expected_cache[asked]

    def expected(self, keys, size=(COLS, ROWS)):
        """The cells quorl-vt-cells gives after typing keys on the lock screen, placed on a
        console of size (columns, rows) as a terminal larger than 80x25 shows them."""
        cells = self.cells_tool(keys)
        if size == (COLS, ROWS):
            return cells
        return placed(cells, int(self.cells_tool(keys, "--border")), *size)

    # ---- the program in the guest ----

    def start(self, options="", shell_after=False, fresh=True):
        """quorl on tty1; with shell_after, run as from a login shell that reads the commands
        typed on tty1 once quorl has ended. Unless fresh, what the last start left runs on.
        The shell in the background that waits for quorl has its errors put away: it says
        "Killed" when quorl is killed, which on the serial port would land in another
        request's answer."""
        m = self.m
        if fresh:
            self.stop_last()
        self.run_id = getattr(self, "run_id", 0) + 1
        # The console is cleared and left in its text mode by the last case, whatever it did.
        m.run("printf '\\033c' >/dev/tty1; chvt 1")
        if shell_after:
            m.run("(cd /q && TERM=linux LANG=C.UTF-8 setsid -c sh -c 'echo $$ >/run/quorl.shell; "
                  "quorl %s 2>/run/quorl.err; echo $? >/run/quorl.status.%d; exec sh' "
                  "</dev/tty1 >/dev/tty1 2>&1) 2>/dev/null &" % (options, self.run_id))
            return
        m.run("(cd /q && TERM=linux LANG=C.UTF-8 setsid -c quorl %s </dev/tty1 >/dev/tty1 "
              "2>/run/quorl.err; echo $? >/run/quorl.status.%d) 2>/dev/null &"
              % (options, self.run_id))

    @contextlib.contextmanager
    def on(self, machine):
        """The cases' requests go to another machine meanwhile."""
        first, self.m = self.m, machine
        try:
            yield
        finally:
            self.m = first

    def stop_last(self):
        """The last case's lock gone for good, and the speaker it may have left sounding: its
        shell writes its status when it ends, and its state file names it while it runs."""
        self.m.run("kill -9 $(cat /run/quorl.shell 2>/dev/null) $(pidof quorl vt-ready) 2>/dev/null; "
                   "timeout 10 sh -c 'while pidof quorl >/dev/null; do usleep 20000; done'; "
                   "vt-speaker-off; rm -f /q/log /q/log.alm /run/quorl.*; true")

    def recover(self):
        """After a failed case: its lock gone and whatever it held given back, so that the next
        case starts as on a fresh machine instead of failing for the last one."""
        self.stop_last()
        self.m.run("quorl --release-consoles >/dev/null 2>&1; chvt 1", check=False)
        set_clock(self.m)  # a resume from suspend sets it from the emulated clock chip

    def alive(self):
        return self.m.run("pidof quorl >/dev/null", check=False)[0] == 0

    def status(self, timeout=30):
        """Waits for the program to end and gives its exit status."""
        status_file = "/run/quorl.status.%d" % self.run_id
        self.m.wait_for(lambda: self.m.run("cat %s 2>/dev/null" % status_file, check=False)[1],
                        timeout, "quorl to end")
        return int(self.m.run("cat " + status_file))

    def active_console(self):
        return self.m.run("cat /sys/class/tty/tty0/active").decode().strip()

    # ---- comparing cells ----

    def screen_is(self, keys, timeout=60, what=None, size=(COLS, ROWS), console=1):
        """Polls the console (tty1) until it holds the cells of the screen after keys, on a
        console of size (columns, rows); fails naming the first cells that differ."""
        want = self.expected(keys, size)
        last = [None]

        def same():
            try:
                rows, cols, _, _, cells = self.m.vcsa(console)
            except GuestError as e:
                # Named in the report if it lasts; the console is read again meanwhile.
                last[0] = str(e)
                return False
            last[0] = (rows, cols, cells)
            return (cols, rows) == size and not differing_cells(want, cells)

        try:
            self.m.wait_for(same, timeout, what or "the screen after %r" % keys)
        except GuestError:
            raise CaseFailed(describe_difference(what or repr(keys), want, last[0], size))

    def holds(self, keys, what, size=(COLS, ROWS), console=1):
        """The screen is that after keys now, with the program still running and its console
        (tty1) in front."""
        self.screen_is(keys, 5, what, size, console)
        if not self.alive():
            raise CaseFailed("quorl ended: " + what)
        if self.active_console() != "tty%d" % console:
            raise CaseFailed("the console switched: " + what)


def differing_cells(want, got):
    """The cells (0-based, row by row) whose glyph or attribute differ. A blank shows neither its
    foreground nor its blink, so the terminal writer may leave them as they were: of a blank only
    the background counts."""
    out = []
    for i in range(0, len(want), 2):
        mask = 0x70 if want[i] == 0x20 else 0xFF
        if got[i] != want[i] or (got[i + 1] ^ want[i + 1]) & mask:
            out.append(i // 2)
    return out


def placed(cells, border, cols, rows):
    """The 80x25 console's cells in the middle of a larger console (the extra columns and rows
    halved, the odd one to the right and below) and a blank in the border colour around them;
    on a smaller one, what fits of them from the top left."""
    left, top = max(0, (cols - COLS) // 2), max(0, (rows - ROWS) // 2)
    width = min(cols, COLS)
    out = bytearray(bytes([0x20, (border & 7) << 4]) * (cols * rows))
    for row in range(min(rows, ROWS)):
        at = 2 * ((top + row) * cols + left)
        out[at:at + 2 * width] = cells[2 * row * COLS:2 * (row * COLS + width)]
    return bytes(out)


def describe_difference(what, want, got, size=(COLS, ROWS)):
    if got is None or isinstance(got, str):
        return "%s: nothing read (%s)" % (what, got)
    rows, cols, cells = got
    if (cols, rows) != size:
        return "%s: the console is %dx%d, wanted %dx%d" % (what, cols, rows, *size)
    diffs = differing_cells(want, cells)
    first = diffs[:5]
    text = ", ".join("row %d col %d: %02x/%02x, wanted %02x/%02x" % (
        i // cols + 1, i % cols + 1, cells[2 * i], cells[2 * i + 1], want[2 * i], want[2 * i + 1])
        for i in first)
    row = first[0] // cols if first else 0
    shown = bytes(cells[2 * (row * cols + c)] for c in range(cols)).decode("cp437")
    return "%s: %d cells differ (%s); row %d reads %r" % (what, len(diffs), text, row + 1, shown)


# ---- the cases ----

# The keys the Linux console sends as escape sequences or controls, none of which is a character
# the lock counts: function keys, the keypad with Num Lock off, Alt with letters, the cursor and
# editing keys, and the controls that a shell takes for signals.
SPECIAL_KEYS = (["f%d" % n for n in range(1, 13)] +
                ["kp_%d" % n for n in range(10)] + ["kp_decimal", "kp_enter"] +
                ["alt-a", "alt-q", "alt-v", "alt-t", "alt-x"] +
                ["up", "down", "left", "right", "home", "end", "pgup", "pgdn", "insert",
                 "delete", "esc", "tab", "backspace"] +
                ["ctrl-c", "ctrl-z", "ctrl-backslash"])


def case_lock_screen(s):
    s.start()
    s.screen_is("", what="the lock screen")


def case_unlock(s):
    s.start()
    s.screen_is("", what="the lock screen")
    s.m.type_text(UNLOCK)
    s.screen_is(UNLOCK, what="the unlocked screen")
    s.m.keys("spc")
    status = s.status()
    if status != 0:
        raise CaseFailed("quorl ended with status %d after the unlock" % status)


def case_wrong_keys_alarm(s):
    s.start()
    s.screen_is("", what="the lock screen")
    s.m.type_text(WRONG * 2)
    s.holds("", "two wrong keys")
    s.m.type_text(WRONG)
    s.screen_is(WRONG * 3, what="the alarm")


def case_special_keys_ignored(s):
    s.start()
    s.screen_is("", what="the lock screen")
    for key in SPECIAL_KEYS:
        s.m.keys(key)
    s.holds("", "after the special keys")
    # One wrong key, the special keys again, one more: two counted, so the second unlock key
    # still opens the lock, where a third counted key would have raised the alarm.
    s.m.type_text(WRONG)
    for key in SPECIAL_KEYS:
        s.m.keys(key)
    s.m.type_text(WRONG)
    for key in SPECIAL_KEYS:
        s.m.keys(key)
    s.holds("", "two wrong keys and the special keys")
    s.m.type_text(UNLOCK[1])
    s.screen_is(WRONG * 2 + UNLOCK[1], what="the unlock after special keys")


def case_menu(s):
    s.start()
    s.screen_is("", what="the lock screen")
    s.m.type_text(UNLOCK + "y")
    s.screen_is(UNLOCK + "y", what="the settings menu")


# ---- every console held (--all) ----

KMSG = "quorl-vt kernel message"


def sysrq(s):
    return s.m.run("cat /proc/sys/kernel/sysrq").decode().strip()


def switch_refused(s, what, console=1, keys=""):
    """Alt+F2 and chvt 2 (Alt+F1 and chvt 1 from another console) from another process leave
    the lock's console in front, and the lock screen on it (that after keys)."""
    other = 2 if console == 1 else 1
    s.m.keys("alt-f%d" % other)
    # chvt waits for the switch it asked for: refused, that wait would never end.
    s.m.run("timeout 3 chvt %d" % other, check=False)
    s.m.keys("ctrl-alt-f3")
    s.holds(keys, what, console=console)


def kmsg_shown(s, wait=False):
    """A kernel message written now is on tty1; with wait, it is looked for until it shows (the
    kernel may print it from another context a moment later), else only once."""
    s.m.run("echo '<2>%s' >/dev/kmsg" % KMSG)

    def shown():
        _, _, _, _, cells = s.m.vcsa()
        return KMSG in bytes(cells[0::2]).decode("cp437")

    if not wait:
        return shown()
    try:
        return s.m.wait_for(shown, 10, "the kernel message")
    except GuestError:
        return False


def switching_works(s):
    # Bounded: chvt waits for a switch that a lock still held would refuse for ever.
    s.m.run("timeout 10 chvt 2", check=False)
    if s.active_console() != "tty2":
        raise CaseFailed("chvt 2 left %s in front" % s.active_console())
    s.m.run("chvt 1")


def consoles_given_back(s, before, after, state_file=True):
    """What --all took is back: the SysRq setting found before, its state file gone, switching
    and the kernel's messages on the console."""
    if sysrq(s) != before:
        raise CaseFailed("SysRq is %s after %s, was %s" % (sysrq(s), after, before))
    if state_file and s.m.run("ls /run/quorl", check=False)[1].strip():
        raise CaseFailed("the state file is left after %s" % after)
    switching_works(s)
    if not kmsg_shown(s, wait=True):
        raise CaseFailed("kernel messages stay off the console after %s" % after)


def case_all_holds_consoles(s):
    before = sysrq(s)
    s.start("-a")
    s.screen_is("", what="the lock screen with --all")
    # The kill key first: with SysRq on it ends every process on the console, the lock too.
    s.m.keys("alt-sysrq-k")
    s.holds("", "after Alt+SysRq+K")
    if sysrq(s) != "0":
        raise CaseFailed("SysRq is %s while locked, not 0" % sysrq(s))
    switch_refused(s, "after Alt+F2 and chvt 2")
    if kmsg_shown(s):
        raise CaseFailed("a kernel message reached the locked console")
    s.m.type_text(UNLOCK)
    s.screen_is(UNLOCK, what="the unlocked screen with --all")
    consoles_given_back(s, before, "the unlock")
    s.m.keys("spc")
    if s.status() != 0:
        raise CaseFailed("quorl --all ended with status %d" % s.status())


def case_all_given_back_when_terminal_gone(s):
    before = sysrq(s)
    s.start("-a")
    s.screen_is("", what="the lock screen with --all")
    # The way out that no key takes: the terminal hung up under the lock.
    s.m.run("vt-hangup /dev/tty1")
    status = s.status()
    if status == 0:
        raise CaseFailed("quorl ended with status 0 when its terminal was hung up")
    consoles_given_back(s, before, "the terminal went")


# The lock under its guard: the one quorl whose parent is a quorl too.
LOCK_PID = ("for p in $(pidof quorl); do pp=$(sed -n 's/^PPid:[[:space:]]*//p' /proc/$p/status); "
            "case \" $(pidof quorl) \" in *\" $pp \"*) echo $p;; esac; done")


def kill_lock_and_wait_for_another(s):
    """SIGKILL to the one lock under its guard, then the guard's next lock started again."""
    lock = s.m.run(LOCK_PID).decode().split()
    if len(lock) != 1:
        raise CaseFailed("not one lock under its guard: %r" % lock)
    s.m.run("kill -9 %s" % lock[0])

    def another_lock():
        now = s.m.run(LOCK_PID, check=False)[1].decode().split()
        return len(now) == 1 and now != lock

    s.m.wait_for(another_lock, 10, "the lock started again")


def case_all_held_over_a_crash(s):
    before = sysrq(s)
    s.start("-a")
    s.screen_is("", what="the lock screen with --all")
    kill_lock_and_wait_for_another(s)
    s.screen_is("", what="the lock screen again after SIGKILL of the lock")
    if sysrq(s) != "0":
        raise CaseFailed("SysRq is %s after the lock was started again, not 0" % sysrq(s))
    switch_refused(s, "after Alt+F2 and chvt 2, the lock started again")
    s.m.type_text(UNLOCK)
    s.screen_is(UNLOCK, what="the unlocked screen after the lock was started again")
    consoles_given_back(s, before, "the unlock after a restart")
    s.m.keys("spc")
    if s.status() != 0:
        raise CaseFailed("quorl --all ended with status %d after a restart" % s.status())


def case_all_given_back_after_a_relock_and_a_crash(s):
    """The settings editor fails after the unlock: the lock again, which takes the hold anew;
    that lock killed, the one started again and its unlock still give everything back."""
    before = sysrq(s)
    s.start("-a")
    s.screen_is("", what="the lock screen with --all")
    # First Letter (12) answered with nothing: the editor fails, the default lock screen comes.
    failed = UNLOCK + "y" + "12\r" + "\r"
    s.m.type_text(failed)
    s.screen_is(failed, what="the lock screen after the editor's failure")
    if sysrq(s) != "0":
        raise CaseFailed("SysRq is %s locked again after the editor, not 0" % sysrq(s))
    switch_refused(s, "locked again after the editor's failure", keys=failed)
    kill_lock_and_wait_for_another(s)
    s.screen_is("", what="the lock screen again after SIGKILL of the lock locked anew")
    if sysrq(s) != "0":
        raise CaseFailed("SysRq is %s after the lock was started again, not 0" % sysrq(s))
    switch_refused(s, "after Alt+F2 and chvt 2, the lock locked anew started again")
    s.m.type_text(UNLOCK)
    s.screen_is(UNLOCK, what="the unlocked screen after the restart")
    consoles_given_back(s, before, "the unlock after the editor's failure and a restart")
    s.m.keys("spc")
    if s.status() != 0:
        raise CaseFailed("quorl --all ended with status %d" % s.status())


# A SysRq setting that is not the kernel's 0, so that a lock which puts back the 0 it found shows.
ORIGINAL_SYSRQ = "438"
STATE = "/run/quorl/consoles"


def killed_with_consoles_held(s):
    """quorl -a on tty1 killed with SIGKILL: switching stays locked, SysRq at 0, and the state
    file names the dead lock with the setting found before it."""
    s.m.run("echo %s >/proc/sys/kernel/sysrq" % ORIGINAL_SYSRQ)
    s.start("-a")
    s.screen_is("", what="the lock screen with --all")
    s.m.run("kill -9 $(pidof quorl)")
    s.status()
    s.m.run("timeout 3 chvt 2", check=False)
    if s.active_console() != "tty1":
        raise CaseFailed("switching came back after SIGKILL alone")
    if sysrq(s) != "0":
        raise CaseFailed("SysRq is %s after a killed --all, not 0" % sysrq(s))


def impostor(s):
    """A running process named quorl that holds nothing, its pid put in the state file a killed
    lock left, as a user who got that pid again could arrange: a plain lock on tty2."""
    s.m.run("(cd /q && TERM=linux LANG=C.UTF-8 setsid -c sh -c 'echo $$ >/run/quorl.impostor; "
            "exec quorl' </dev/tty2 >/dev/tty2 2>/dev/null) 2>/dev/null &")
    pid = s.m.wait_for(lambda: s.m.run(
        "p=$(cat /run/quorl.impostor 2>/dev/null) && [ \"$(cat /proc/$p/comm)\" = quorl ] && "
        "echo $p", check=False)[1].strip(), 30, "the plain lock on tty2").decode()
    s.m.run("grep -qx 'sysrq %s' %s" % (ORIGINAL_SYSRQ, STATE))
    s.m.run("printf 'sysrq %s\\npid %s\\n' >%s" % (ORIGINAL_SYSRQ, pid, STATE))
    return pid


def case_all_killed_then_released(s):
    killed_with_consoles_held(s)
    impostor(s)
    status, out = s.m.run("quorl --release-consoles", check=False)
    if status != 0:
        raise CaseFailed("--release-consoles: status %d: %r" % (status, out))
    said = "quorl: console switching unlocked, kernel messages back on the console, SysRq set " \
           "back to %s" % ORIGINAL_SYSRQ
    if said.encode() not in out:
        raise CaseFailed("--release-consoles said %r, not %r" % (out, said))
    consoles_given_back(s, ORIGINAL_SYSRQ, "the release")
    # Again, with nothing held: it says what it did and claims nothing it did not.
    status, out = s.m.run("quorl --release-consoles", check=False)
    said = "quorl: no hold of a lock was saved in /run/quorl/consoles: console switching is " \
           "unlocked, kernel messages were on the console already, SysRq left as it is"
    if status != 0 or said.encode() not in out:
        raise CaseFailed("a release with nothing held: status %d: %r, not %r" % (status, out, said))
    consoles_given_back(s, ORIGINAL_SYSRQ, "a release with nothing held")


def refused_all(s, tty):
    """quorl -a started as from a login on ttyN, which is not in front (killed if it locks
    after all): its exit status and lines, with the console left as it was."""
    s.m.run("printf '\\033c' >/dev/tty%d" % tty)
    _, _, _, _, blank = s.m.vcsa(tty)
    out = s.m.run("timeout -s KILL 10 setsid -c sh -c 'TERM=linux LANG=C.UTF-8 exec quorl -a' "
                  "</dev/tty%d >/dev/tty%d 2>/tmp/quorl.err; echo $?; cat /tmp/quorl.err; "
                  "rm /tmp/quorl.err" % (tty, tty))
    _, _, _, _, after = s.m.vcsa(tty)
    lines = out.decode().splitlines()
    if after != blank:
        raise CaseFailed("quorl -a that was refused touched tty%d: %r" % (tty, lines))
    return lines


def case_all_killed_then_locked_again(s):
    """A new --all after a killed one keeps the setting that the killed one saved, whatever
    process the state file names; while it runs, it alone holds the consoles."""
    killed_with_consoles_held(s)
    faked = impostor(s)
    s.start("-a", fresh=False)
    s.screen_is("", what="the lock screen of --all after a killed one")
    holder = s.m.run("sed -n 's/^pid 0*//p' " + STATE).decode().strip()
    if holder == faked:
        raise CaseFailed("the state file still names the plain lock on tty2")
    lines = refused_all(s, 3)
    if len(lines) != 2 or lines[0] != "1" or "held by a running lock (process %s," % holder \
            not in lines[1]:
        raise CaseFailed("quorl -a beside a running --all: %r" % lines)
    status, out = s.m.run("quorl --release-consoles", check=False)
    if status != 1 or b"unlock it or kill it first" not in out or sysrq(s) != "0":
        raise CaseFailed("--release-consoles beside a running --all: status %d: %r, SysRq %s"
                         % (status, out, sysrq(s)))
    s.m.run("kill -9 " + faked)
    s.m.type_text(UNLOCK)
    s.screen_is(UNLOCK, what="the unlocked screen of --all after a killed one")
    consoles_given_back(s, ORIGINAL_SYSRQ, "the unlock of --all after a killed one")
    s.m.keys("spc")
    if s.status() != 0:
        raise CaseFailed("quorl --all after a killed one ended with status %d" % s.status())


# What each state directory that --all refuses is made of, the line it must give, and what
# puts the directory back: one its group or others may write, a link, and none at all.
UNSAFE_STATE = [
    ("mkdir -p /run/quorl && chmod 0770 /run/quorl", "has mode 0770", "rm -rf /run/quorl"),
    ("mkdir -p /run/quorl && chmod 0707 /run/quorl", "has mode 0707", "rm -rf /run/quorl"),
    ("ln -s /tmp /run/quorl", "not a directory", "rm /run/quorl"),
    ("umount /run && rmdir /run", "(/run is missing)", "mkdir /run && mount -t tmpfs tmpfs /run"),
]


def case_all_refused_for_its_state_directory(s):
    before = sysrq(s)
    s.stop_last()
    for make, wanted, undo in UNSAFE_STATE:
        s.m.run(make)
        try:
            lines = refused_all(s, 2)
        finally:
            s.m.run(undo)
        if len(lines) != 2 or lines[0] != "1" or wanted not in lines[1] or "root" in lines[1]:
            raise CaseFailed("quorl -a with %s: %r" % (make, lines))
        if sysrq(s) != before:
            raise CaseFailed("quorl -a with %s left SysRq at %s" % (make, sysrq(s)))


def case_all_refused_without_rights(s):
    before = sysrq(s)
    s.m.run("printf '\\033c' >/dev/tty2; chmod 666 /dev/tty2")
    _, _, _, _, blank = s.m.vcsa(2)
    out = s.m.run("setsid -c su -s /bin/sh -c 'TERM=linux LANG=C.UTF-8 exec quorl -a' user "
                  "</dev/tty2 >/dev/tty2 2>/run/err; echo $?; cat /run/err")
    _, _, _, _, after = s.m.vcsa(2)
    lines = out.decode().splitlines()
    if len(lines) != 2 or lines[0] != "1" or "quorl --all needs root" not in lines[1]:
        raise CaseFailed("quorl -a without rights: %r" % lines)
    if after != blank:
        raise CaseFailed("quorl -a without rights touched the terminal")
    if sysrq(s) != before or s.m.run("ls /run/quorl 2>/dev/null", check=False)[1].strip():
        raise CaseFailed("quorl -a without rights changed SysRq or left a state file")


def case_preview(s):
    # The foreground colour changed to 4 in the editor: the preview of the lock screen in it.
    keys = UNLOCK + "y" + "15\r" + "4\r"
    s.start()
    s.screen_is("", what="the lock screen")
    s.m.type_text(keys)
    s.screen_is(keys, what="the preview of a new foreground colour")


# ---- a console of its own (--new-console) ----

# What earlier users left on the consoles a lock may take, which it must never show.
EARLIER = "quorl-vt earlier output"
NOTICE = "/run/quorl.notice"   # what vt-ready, standing in for the service manager, says
AT_READY = "/run/quorl.ready"  # the console in front when READY=1 came


def start_new_console(s, directory="/q", then=""):
    """quorl --new-console from the serial shell: no terminal, as a service starts it, under
    vt-ready with a socket of its own for NOTIFY_SOCKET; `then` runs once it is ready."""
    s.stop_last()
    s.run_id = getattr(s, "run_id", 0) + 1
    s.m.run("printf '\\033c' >/dev/tty1; chvt 1; for n in 2 3 4 5 6; do printf '%s' >/dev/tty$n; "
            "done" % EARLIER)
    s.m.run("(cd %s && LANG=C.UTF-8 vt-ready /run/quorl.sock %s sh -c 'quorl -n 2>/run/quorl.err; "
            "st=$?; echo $st >/run/quorl.status.%d; exit $st' </dev/null >%s 2>&1 %s) &"
            % (directory, AT_READY, s.run_id, NOTICE, ("&& " + then) if then else ""))


def notice(s):
    """vt-ready's first line: "ready", or "ended STATUS" for a start that never was."""
    out = s.m.wait_for(lambda: s.m.run("head -n 1 %s 2>/dev/null" % NOTICE, check=False)[1], 60,
                       "the readiness notice")
    return out.decode().strip()


def taken_console(s):
    """The consoles the running lock came from and took, as its state file names them."""
    text = s.m.wait_for(lambda: s.m.run("cat /run/quorl/new-console 2>/dev/null",
                                        check=False)[1], 30, "the new console's state file")
    fields = dict(line.split() for line in text.decode().splitlines())
    return int(fields["from"]), int(fields["to"])


def console_freed(s, n):
    """A console freed (VT_DISALLOCATE) has no screen to read."""
    return s.m.run("cat /dev/vcsa%d >/dev/null 2>&1" % n, check=False)[0] != 0


def new_console_shown(s, what):
    """The lock screen on a console of its own, in front, switching refused: the console."""
    before, taken = taken_console(s)
    if before != 1 or taken == 1:
        raise CaseFailed("%s: came from tty%d and took tty%d" % (what, before, taken))
    s.screen_is("", what="the lock screen on tty%d %s" % (taken, what), console=taken)
    switch_refused(s, "switching away from tty%d %s" % (taken, what), console=taken)
    return taken


def new_console_given_back(s, taken, what):
    """After the unlock and the end: tty1 in front again, the console taken freed."""
    s.m.type_text(UNLOCK)
    s.screen_is(UNLOCK, what="the unlocked screen on tty%d %s" % (taken, what), console=taken)
    s.m.keys("spc")
    status = s.status()
    if status != 0:
        raise CaseFailed("quorl -n %s ended with status %d: %r" % (
            what, status, s.m.run("cat /run/quorl.err", check=False)[1]))
    if s.active_console() != "tty1":
        raise CaseFailed("%s in front after quorl -n %s, not tty1" % (s.active_console(), what))
    if not console_freed(s, taken):
        raise CaseFailed("tty%d still allocated after quorl -n %s" % (taken, what))
    if s.m.run("ls /run/quorl", check=False)[1].strip():
        raise CaseFailed("state files left after quorl -n %s" % what)


def ready_frame_is_lock_screen(s, what):
    """READY=1 came, and the console in front then held the whole lock screen."""
    said = notice(s)
    if said != "ready":
        raise CaseFailed("%s: vt-ready said %r: %r" % (what, said, s.m.run("cat /run/quorl.err",
                                                                            check=False)[1]))
    raw = base64.b64decode(s.m.run("base64 " + AT_READY))
    want = s.expected("")
    if (raw[1], raw[0]) != (COLS, ROWS) or differing_cells(want, raw[4:]):
        raise CaseFailed("%s: " % what + describe_difference(
            "the console in front at READY=1", want, (raw[0], raw[1], raw[4:])))


def case_new_console_from_serial(s):
    start_new_console(s)
    ready_frame_is_lock_screen(s, "from the serial shell")
    taken = new_console_shown(s, "from the serial shell")
    new_console_given_back(s, taken, "from the serial shell")


def case_new_console_from_tty1(s):
    # A session leader with tty1 as its terminal: the lock's session starts in a child.
    s.start("-n")
    taken = new_console_shown(s, "from tty1")
    new_console_given_back(s, taken, "from tty1")


def case_new_console_refused_without_settings(s):
    start_new_console(s, directory="/tmp")
    said = notice(s)
    err = s.m.run("cat /run/quorl.err").decode()
    if said != "ended 1" or "refuses to lock with the built-in settings" not in err:
        raise CaseFailed("quorl -n without quorl.dat: vt-ready said %r, quorl %r" % (said, err))
    if s.active_console() != "tty1" or s.m.run("ls /run/quorl", check=False)[1].strip():
        raise CaseFailed("quorl -n without quorl.dat switched or left a state file")


def case_new_console_killed_then_released(s):
    start_new_console(s)
    taken = new_console_shown(s, "before SIGKILL")
    s.m.run("kill -9 $(pidof quorl)")
    s.m.run("timeout 3 chvt 1", check=False)
    if s.active_console() != "tty%d" % taken:
        raise CaseFailed("switching came back after SIGKILL alone")
    status, out = s.m.run("quorl --release-consoles", check=False)
    if status != 0:
        raise CaseFailed("--release-consoles: status %d: %r" % (status, out))
    if s.active_console() != "tty1" or not console_freed(s, taken):
        raise CaseFailed("after --release-consoles %s is in front and tty%d %s" % (
            s.active_console(), taken, "freed" if console_freed(s, taken) else "kept"))


# ---- suspend to RAM and back ----

def suspend_and_wake(m):
    """The guest suspended to RAM (S3) and woken through the monitor: the suspend's status. The
    resume sets the guest's clock from its clock chip, the host's day: the case sets the day
    again after looking at the screen, as that too makes the clock jump."""
    m.run("echo deep >/sys/power/mem_sleep")
    status = m.run_waking("echo mem >/sys/power/state")
    m.wait_event("WAKEUP")
    return status


def case_new_console_before_suspend(s):
    # As the unit orders it: the suspend goes on once the lock says it is up.
    # The guest answers nothing while it sleeps: what came before is looked at after the wake-up.
    start_new_console(s, then="echo deep >/sys/power/mem_sleep && echo mem >/sys/power/state")
    s.m.wake()
    ready_frame_is_lock_screen(s, "before the suspend")
    taken = new_console_shown(s, "after the resume")
    new_console_given_back(s, taken, "after the resume")
    set_clock(s.m)


def case_all_across_suspend(s):
    s.start("-a")
    s.screen_is("", what="the lock screen with --all")
    if suspend_and_wake(s.m) != 0:
        raise CaseFailed("the suspend failed")
    s.holds("", "the lock screen after the resume")
    switch_refused(s, "switching after the resume")
    s.m.type_text(UNLOCK)
    s.screen_is(UNLOCK, what="the unlocked screen after the resume")
    set_clock(s.m)


# ---- the speaker ----

PITCH = 0.01         # of the tune's frequency
# The sounding lengths QEMU's recording allows (HACKING.md, the console suite in the tests): within
# 12 ms either way (9 ms measured), and a sound that follows a rest as much as 50 ms short, the
# time QEMU takes to start its speaker voice again once it has stopped it (13 to 36 ms measured).
# The first note after a rest holds that start: its length is not read from the recording.
NOTE_LENGTH = 0.012
AFTER_REST = 0.05
# QEMU's speaker voice, started again, may first play what it had not played of the last sound
# when it stopped (up to 44 ms measured, one or two notes of it) before the tune.
STRAY_START = 0.06
# The speaker driver's switches are timed on the guest's own clock: within 12 ms of the tune's
# (0.4 ms measured on a quiet host, 3 ms and stalls of 11 ms at a load of 20, hence also the
# tries), as the recording's lengths; a silence must be there however short.
# The first note's sounding within 4 ms: an output that opened on the tune's clock cuts it
# (by 4 to 27 ms measured). The kernel ends the beep at a timer tick after its quarter second
# (16 to 33 ms late measured).
SWITCH_TIME = 0.012
FIRST_NOTE = 0.004
BEEP_LATE = 0.05
TRACING = "/sys/kernel/tracing"


def trace_speaker(m):
    """The guest kernel traces each event of the speaker's driver, on the monotonic clock."""
    m.run("mount -t tracefs tracefs {t} && echo mono >{t}/trace_clock && echo '{p}' "
          ">{t}/kprobe_events && echo 1 >{t}/events/kprobes/spk/enable".format(
              t=TRACING, p=speaker.PROBE))


def clear_switches(s):
    s.m.run("echo >%s/trace" % TRACING)


def switched_since_clear(s):
    """(Hz, sounding, silence after) of each tone the speaker was switched to since the trace
    was cleared."""
    trace = s.m.run("cat %s/trace" % TRACING).decode(errors="replace")
    return speaker.notes_switched(speaker.switches(trace))


def recording(s):
    """The bytes QEMU has written to the recording so far (only while the speaker sounds)."""
    return os.path.getsize(s.wav)


def recorded_since(s, offset, least_bytes=0, timeout=30):
    """The samples after offset, once the recording has grown by least_bytes and then stopped."""
    last = [-1]

    def settled():
        size = recording(s)
        done = size == last[0] and size - offset >= least_bytes
        last[0] = size
        if not done:
            s.m.run("usleep 200000")
        return done

    s.m.wait_for(settled, timeout, "the speaker's recording")
    with open(s.wav, "rb") as f:
        f.seek(offset)
        return f.read()


def shown_heard(heard):
    return " ".join("%.0f/%.0fms" % (f, 1000 * t) for f, t in heard)


def heard_is(heard, wanted, what, lengths_from=0, after_rest=()):
    """Each note heard against the tune's: pitch within PITCH of the tune's, and the sounding
    length within NOTE_LENGTH (AFTER_REST shorter for the notes after_rest), from note
    lengths_from on."""
    shown = shown_heard(heard)
    if len(heard) != len(wanted):
        raise CaseFailed("%s: %d notes heard, %d wanted: %s" % (what, len(heard), len(wanted), shown))
    for k, ((f, t), (wf, wt)) in enumerate(zip(heard, wanted)):
        if abs(f - wf) > PITCH * wf:
            raise CaseFailed("%s: note %d at %.1f Hz, wanted %.1f: %s" % (what, k + 1, f, wf, shown))
        short = AFTER_REST if k in after_rest else NOTE_LENGTH
        if k >= lengths_from and not wt - short <= t <= wt + NOTE_LENGTH:
            raise CaseFailed("%s: note %d sounds %.1f ms, wanted %.1f: %s"
                             % (what, k + 1, 1000 * t, 1000 * wt, shown))


def without_stray_start(heard, wanted):
    """The notes heard without the remnant of an earlier sound that QEMU's voice may play
    before them: the notes heard beyond those wanted, at the start, when they are that short
    together (the speaker's trace counts the notes exactly)."""
    extra = len(heard) - len(wanted)
    if extra > 0 and sum(t for _, t in heard[:extra]) <= STRAY_START:
        return heard[extra:]
    return heard


def switched_is(switched, wanted, what, beep_last=False):
    """Each tone the speaker was switched to against the tune's notes: pitch within PITCH, the
    sounding and the silence after it (which must be there: a note switched straight to the
    next runs into it) within SWITCH_TIME; with beep_last, the last is the beep, which the
    kernel ends up to BEEP_LATE late. The first note's may be FIRST_NOTE short at most."""
    shown = " ".join("%d/%s/%s" % (hz, "-" if on is None else "%.1f" % (1000 * on),
                                   "-" if off is None else "%.1f" % (1000 * off))
                     for hz, on, off in switched)
    if len(switched) != len(wanted):
        raise CaseFailed("%s: the speaker switched to %d notes, %d wanted (Hz/ms on/ms off): %s"
                         % (what, len(switched), len(wanted), shown))
    for k, ((hz, on, off), (wf, won, woff)) in enumerate(zip(switched, wanted)):
        late = BEEP_LATE if beep_last and k == len(wanted) - 1 else SWITCH_TIME
        if abs(hz - wf) > PITCH * wf:
            raise CaseFailed("%s: note %d switched to %d Hz, wanted %.1f: %s"
                             % (what, k + 1, hz, wf, shown))
        if woff is not None and off == 0:
            raise CaseFailed("%s: note %d runs into note %d, no silence between them: %s"
                             % (what, k + 1, k + 2, shown))
        early = FIRST_NOTE if k == 0 else SWITCH_TIME
        if on is None or not won - early <= on <= won + late:
            raise CaseFailed("%s: note %d switched on for %s ms, wanted %.1f: %s"
                             % (what, k + 1, "ever" if on is None else "%.1f" % (1000 * on),
                                1000 * won, shown))
        if woff is None:
            continue
        if off is None or abs(off - woff) > SWITCH_TIME:
            raise CaseFailed("%s: the silence after note %d lasts %s ms, wanted %.1f: %s"
                             % (what, k + 1, "ever" if off is None else "%.1f" % (1000 * off),
                                1000 * woff, shown))


ALARM = speaker.tune_notes(speaker.ALARM_TUNE)
ALARM_TIMING = speaker.tune_timing(speaker.ALARM_TUNE)


def tries(once, what):
    """A note now and then reads 1.5 % off where QEMU's audio periods join badly inside it, and
    a stall of the emulated machine upsets a switch's time: three plays are allowed for one
    heard and switched right, and a fault in the tune fails all three."""
    faults = []
    for _ in range(3):
        try:
            once()
            # Shown, so that a run can tell how often the tries were needed.
            for fault in faults:
                print("  tried again: " + fault, flush=True)
            return
        except CaseFailed as e:
            faults.append(str(e))
    raise CaseFailed("%s: %s" % (what, "; ".join(faults)))


def case_test_sound(s):
    tries(lambda: test_sound_once(s), "three plays")


def test_sound_once(s):
    s.stop_last()
    # What the last case sounded may still be on its way into the recording.
    recorded_since(s, 0)
    before = recording(s)
    clear_switches(s)
    status, out = s.m.run("cd /q && TERM=linux quorl --test-sound </dev/tty1 >/dev/tty1 "
                          "2>/run/quorl.err", check=False)
    if status != 0:
        raise CaseFailed("--test-sound: status %d" % status)
    # The whole tune from its first note, each note with its silence, and the beep after the
    # tune's last silence; read once the recording has stopped, when the kernel has ended the
    # beep.
    wanted = ALARM + [speaker.BEEP]
    heard = without_stray_start(speaker.notes_heard(recorded_since(s, before)), wanted)
    beep = (speaker.BEEP[0], speaker.BEEP[1], None)
    switched_is(switched_since_clear(s), ALARM_TIMING + [beep], "--test-sound", beep_last=True)
    heard_is(heard, wanted, "--test-sound", lengths_from=1, after_rest=(len(wanted) - 1,))


def case_alarm_tune(s):
    tries(lambda: alarm_tune_once(s), "three alarms")


def alarm_tune_once(s):
    s.start()
    s.screen_is("", what="the lock screen")
    before = recording(s)
    clear_switches(s)
    s.m.type_text(WRONG * 3)
    # Four runs of the tune and more, the last cut by the end of the lock. The screen is read
    # after them: each reading runs a program in the guest, whose single processor the lock's
    # first run would have to share.
    run_bytes = int(sum(t for _, t in ALARM) * speaker.RATE) * speaker.FRAME
    s.m.wait_for(lambda: recording(s) - before >= 4 * run_bytes or s.m.run("usleep 200000") and 0,
                 60, "four runs of the alarm tune")
    s.screen_is(WRONG * 3, what="the alarm")
    s.m.run("kill -9 $(pidof quorl); vt-speaker-off")
    # The first run switched whole from its first note, each note with its silence; every
    # later note up to the end has its silence too.
    switched = switched_since_clear(s)
    run = len(ALARM_TIMING)
    if len(switched) < 2 * run:
        raise CaseFailed("the alarm tune: the speaker switched to %d notes, two runs are %d"
                         % (len(switched), 2 * run))
    switched_is(switched[:run], ALARM_TIMING, "the alarm tune's first run")
    for k, (_, _, off) in enumerate(switched[:-1]):
        if off == 0:
            raise CaseFailed("the alarm tune: note %d runs into the next, no silence between"
                             % (k + 1))
    # Heard: the first run from its first note; and a run between the first and the last whole
    # (a run that the emulated machine stalled has notes skipped to keep the tune's time).
    heard = speaker.notes_heard(recorded_since(s, before))
    starts = [k for k in range(1, len(heard)) if heard[k - 1][1] > 0.2]
    if len(starts) < 2:
        raise CaseFailed("the alarm tune: no whole run heard: %s" % shown_heard(heard))
    # Of the first run the count: its pitches are the trace's (a note the recording reads 1.5 %
    # off now and then is one more reason for a try).
    first = without_stray_start(heard[:starts[0]], ALARM)
    if len(first) != len(ALARM):
        raise CaseFailed("the alarm tune's first run: %d notes heard, %d wanted: %s"
                         % (len(first), len(ALARM), shown_heard(first)))
    faults = []
    for k in range(len(starts) - 1):
        try:
            heard_is(heard[starts[k]:starts[k + 1]], ALARM, "the alarm tune's run %d" % (k + 2),
                     after_rest=(0,))
            return
        except CaseFailed as e:
            faults.append(str(e))
    raise CaseFailed("; ".join(faults))


def console_stopped(s):
    """Whether tty1 takes no output: a write of two bytes that change nothing (the cursor saved
    and put back) waits there, and is given up after a second."""
    status, _ = s.m.run("timeout 1 sh -c 'printf \"\\0337\\0338\" >/dev/tty1'", check=False)
    return status != 0


def case_scroll_lock_alarm(s):
    # Scroll Lock stops the console's output. The alarm's record and tune must not wait for it:
    # the record within a second of the third wrong key, the speaker sounding, and the console
    # started again by the lock, which shows the alarm.
    s.start()
    s.screen_is("", what="the lock screen")
    s.m.keys("scroll_lock")
    if not console_stopped(s):
        raise CaseFailed("Scroll Lock did not stop the console")
    before = recording(s)
    s.m.type_text(WRONG * 3)
    typed = time.monotonic()
    s.m.wait_for(lambda: s.m.run("test -s /q/log.alm", check=False)[0] == 0, 10,
                 "the record in log.alm with Scroll Lock on")
    took = time.monotonic() - typed
    if took > 1:
        raise CaseFailed("the record came %.1f s after the third wrong key" % took)
    s.m.wait_for(lambda: recording(s) > before or s.m.run("usleep 100000") and 0, 10,
                 "the speaker sounding with Scroll Lock on")
    s.screen_is(WRONG * 3, what="the alarm on the console started again")
    if console_stopped(s):
        raise CaseFailed("the console stays stopped during the alarm")


# ---- the framebuffer console ----

# QEMU's standard VGA through its DRM driver at 1024x768, which the kernel's 8x16 font makes a
# console of 128 columns by 48 rows; the resizes give sizes whose extra columns and rows are odd,
# where a centring that rounds the wrong way shows.
FB_MODE = "video=1024x768"
FB_SIZE = (128, 48)
RESIZED = (101, 30)
RESIZED_AGAIN = (99, 28)
SMALLER = (60, 20)
# A shell command without the unlock keys: to the lock, three wrong keys and the alarm.
TYPED = "mkdir q1\n"
TYPED_DONE = "/q/q1"


# QEMU's VGA comes back from S3 with its text mode off and its memory unreadable, which a PC's
# video BIOS would have set up again: acpi_sleep=s3_mode has the kernel's wake-up code set the
# mode, as on machines whose firmware does not. The framebuffer's driver does it itself. That
# call into the video BIOS under emulation hangs the guest now and then (1 resume of 18 in ten
# runs of the suite): a case that finds the guest hung after a wake-up runs once more on a
# freshly booted machine, and a second hang fails it.
TEXT_RESUME = "acpi_sleep=s3_mode"
RESUME_TRIES = 2


def boot_text_machine(guest, work, wav):
    m = Machine(guest, work, wav_path=wav, kernel_options=TEXT_RESUME)
    try:
        m.run("insmod /lib/modules/pcspkr.ko")
        trace_speaker(m)
        set_clock(m)
    except BaseException:
        m.close()
        raise
    return m


def set_clock(m):
    m.run("date -s '%04d-%02d-%02d 09:30:00' >/dev/null" % (DATE[2], DATE[1], DATE[0]))


def console_size(m):
    rows, cols, _, _, _ = m.vcsa()
    return cols, rows


def boot_framebuffer_machine(guest, work):
    os.makedirs(work, exist_ok=True)
    m = Machine(guest, work, kernel_options=FB_MODE)
    try:
        m.load_framebuffer()
        m.wait_for(lambda: console_size(m) == FB_SIZE, 60, "a %dx%d framebuffer console" % FB_SIZE)
        set_clock(m)
    except BaseException:
        m.close()
        raise
    return m


def resize(s, size):
    """The console resized under the lock, as a mode change does, from another process."""
    s.m.run("stty -F /dev/tty1 rows %d cols %d" % (size[1], size[0]))
    if console_size(s.m) != size:
        raise CaseFailed("the console did not take the size %dx%d" % size)


def typed_command_ran(s):
    return s.m.run("test -e " + TYPED_DONE, check=False)[0] == 0


def case_framebuffer_resize(s):
    with s.on(s.framebuffer.result()):
        s.start(shell_after=True)
        s.screen_is("", what="the lock screen on a %dx%d console" % FB_SIZE, size=FB_SIZE)
        resize(s, RESIZED)
        s.holds("", "the lock screen after a resize to %dx%d" % RESIZED, RESIZED)
        s.m.type_text(TYPED)
        s.screen_is(TYPED, what="the alarm after a typed command", size=RESIZED)
        if not s.alive() or typed_command_ran(s):
            raise CaseFailed("a command typed under the lock ran")
        resize(s, FB_SIZE)
        s.holds(TYPED, "the alarm after a resize to %dx%d" % FB_SIZE, FB_SIZE)
        # The unlock keys open it after a resize, and then the shell takes what is typed: the
        # command's absence above is the lock's doing.
        s.start(shell_after=True)
        s.screen_is("", what="the lock screen on a %dx%d console" % FB_SIZE, size=FB_SIZE)
        resize(s, SMALLER)
        s.holds("", "the lock screen after a resize to %dx%d" % SMALLER, SMALLER)
        resize(s, RESIZED_AGAIN)
        s.holds("", "the lock screen after a resize to %dx%d" % RESIZED_AGAIN, RESIZED_AGAIN)
        s.m.type_text(UNLOCK)
        s.screen_is(UNLOCK, what="the unlocked screen after a resize", size=RESIZED_AGAIN)
        s.m.keys("spc")
        if s.status() != 0:
            raise CaseFailed("quorl ended with status %d after the unlock" % s.status())
        s.m.type_text(TYPED)
        s.m.wait_for(lambda: typed_command_ran(s), 30, "the shell to run the typed command")
        s.stop_last()
        s.m.run("rm -rf " + TYPED_DONE)


def case_framebuffer_suspend(s):
    with s.on(s.framebuffer.result()):
        s.m.run("stty -F /dev/tty1 rows %d cols %d" % (FB_SIZE[1], FB_SIZE[0]))
        s.start("-a")
        s.screen_is("", what="the lock screen on a %dx%d console" % FB_SIZE, size=FB_SIZE)
        if suspend_and_wake(s.m) != 0:
            raise CaseFailed("the suspend failed")
        s.holds("", "the lock screen on the framebuffer after the resume", FB_SIZE)
        s.m.type_text(UNLOCK)
        s.screen_is(UNLOCK, what="the unlocked screen after the resume", size=FB_SIZE)
        s.stop_last()
        set_clock(s.m)


CASES = [
    ("lock_screen", case_lock_screen),
    ("unlock", case_unlock),
    ("wrong_keys_alarm", case_wrong_keys_alarm),
    ("special_keys_ignored", case_special_keys_ignored),
    ("menu", case_menu),
    ("preview", case_preview),
    ("all_holds_consoles", case_all_holds_consoles),
    ("all_given_back_when_terminal_gone", case_all_given_back_when_terminal_gone),
    ("all_held_over_a_crash", case_all_held_over_a_crash),
    ("all_given_back_after_a_relock_and_a_crash", case_all_given_back_after_a_relock_and_a_crash),
    ("all_killed_then_released", case_all_killed_then_released),
    ("all_killed_then_locked_again", case_all_killed_then_locked_again),
    ("all_refused_for_its_state_directory", case_all_refused_for_its_state_directory),
    ("all_refused_without_rights", case_all_refused_without_rights),
    ("new_console_from_serial", case_new_console_from_serial),
    ("new_console_from_tty1", case_new_console_from_tty1),
    ("new_console_refused_without_settings", case_new_console_refused_without_settings),
    ("new_console_killed_then_released", case_new_console_killed_then_released),
    ("all_across_suspend", case_all_across_suspend),
    ("new_console_before_suspend", case_new_console_before_suspend),
    ("test_sound", case_test_sound),
    ("alarm_tune", case_alarm_tune),
    ("scroll_lock_alarm", case_scroll_lock_alarm),
    ("framebuffer_resize", case_framebuffer_resize),
    ("framebuffer_suspend", case_framebuffer_suspend),
]


def build_guest(build):
    guest = os.path.join(build, "vt")
    subprocess.run(["bash", os.path.join(HERE, "build_guest.sh"), os.path.join(build, "vt-cache"),
                    os.path.join(build, "quorl"), guest], check=True)
    return guest


def main(argv):
    build = os.path.abspath(argv[1])
    chosen = set(argv[2:])
    cases = [c for c in CASES if not chosen or c[0] in chosen]
    started = time.monotonic()
    guest = build_guest(build)
    work = tempfile.mkdtemp(prefix="vt-", dir=os.path.join(build, "vt"))
    suite = Suite(build)
    passed = failed = 0
    # The framebuffer console's machine boots beside the first one while its cases run.
    boots = concurrent.futures.ThreadPoolExecutor(1)
    if any(name.startswith("framebuffer_") for name, _ in cases):
        suite.framebuffer = boots.submit(boot_framebuffer_machine, guest, os.path.join(work, "fb"))
    try:
        suite.wav = os.path.join(work, "speaker.wav")
        suite.m = boot_text_machine(guest, work, suite.wav)
        for name, case in cases:
            t = time.monotonic()
            for attempt in range(1, RESUME_TRIES + 1):
                try:
                    case(suite)
                    print("PASS vt.%s (%.1f s)" % (name, time.monotonic() - t), flush=True)
                    passed += 1
                    break
                except ResumeHung as e:
                    if attempt == RESUME_TRIES or e.machine is not suite.m:
                        print("FAIL vt.%s: %s" % (name, e), flush=True)
                        failed += 1
                        break
                    print("AGAIN vt.%s: the guest hung after the wake-up: %s" % (name, e),
                          flush=True)
                    suite.m.close()
                    suite.m = boot_text_machine(guest, work, suite.wav)
                except (CaseFailed, GuestError) as e:
                    print("FAIL vt.%s: %s" % (name, e), flush=True)
                    failed += 1
                    suite.recover()
                    break
    except GuestError:
        traceback.print_exc()
        failed += 1
    finally:
        if hasattr(suite, "m"):
            print("%d requests reached the guest broken and were sent again" % suite.m.resent)
            suite.m.close()
        if hasattr(suite, "framebuffer") and suite.framebuffer.exception() is None:
            suite.framebuffer.result().close()
        boots.shutdown()
    if failed == 0:
        shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed (%.0f s)" % (passed, failed, time.monotonic() - started))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
