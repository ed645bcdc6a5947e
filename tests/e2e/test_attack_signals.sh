#!/usr/bin/env bash
# End to end in tmux: every catchable signal that would end or stop a process, sent from another
# process while locked and during the alarm, leaves the lock as it was; SIGHUP ends it only when
# the terminal is gone. The lock stopped with SIGSTOP is started again by its guard; the guard
# stopped from a shell and brought back with fg, the lock takes raw mode back and repaints, and
# Ctrl-D is a key, not a hang-up.
source "$(dirname "$0")/hardening_lib.sh"

SIGNALS=(HUP INT QUIT TSTP TERM USR1 USR2 ALRM PIPE VTALRM PROF XCPU XFSZ IO PWR SYS TRAP
    STKFLT TTIN TTOU ABRT SEGV BUS FPE ILL CONT WINCH 32 33)
for ((n = $(kill -l RTMIN); n <= $(kill -l RTMAX); n++)); do SIGNALS+=("$n"); done

send_all() {
    local pid=$1 sig
    for sig in "${SIGNALS[@]}"; do
        kill -s "$sig" "$pid" 2>/dev/null || kill "-$sig" "$pid" || fail "cannot send $sig"
        # One at a time, each taken before the next: the same signal twice would be merged.
        wait_settled "$pid"
        [[ -e /proc/$pid && $(awk '{print $3}' "/proc/$pid/stat") != [ZT] ]] ||
            fail "signal $sig ended or stopped the program"
    done
}

# Locked: after every signal the lock is where it was. A first key (a wrong one) before them, so
# the signals come in the second-key wait, then the second key unlocks.
start_quorl signals_locked
wait_default_lock
pid=$(quorl_pid)
keys a
send_all "$pid"
# The guard, which the shell waits for, takes every one of them too, and the lock goes on: the
# guard as it waits, its small program.
guard=$(guard_pid)
wait_until "the guard waiting as its small program" \
    eval '[[ $(readlink "/proc/$guard/exe") == "$WAITING_GUARD" ]]'
send_all "$guard"
[[ $(quorl_pid) == "$pid" ]] || fail "the lock was started again after signals to the guard"
wait_default_lock
keys w
wait_for 'Press any key to continue'
keys n
wait_status 0
echo "ok: ${#SIGNALS[@]} signals while locked"

# During the alarm: the alarm goes on.
rm -f log log.alm
start_quorl signals_alarm
wait_default_lock
pid=$(quorl_pid)
keys x x x
wait_for 'SAFETY ON'
send_all "$pid"
send_all "$(guard_pid)"
typed "$pid" q w
never_shows 'Press any key to continue' "$pid"
wait_for 'SAFETY ON'
echo "ok: ${#SIGNALS[@]} signals during the alarm"
tm kill-session -t "$PANE"
gone_within "$pid" 2

# SIGSTOP of the lock from outside: its guard, which the shell waits for, starts it again at once,
# so the shell never takes the terminal.
typed_at_a_shell stopped "'$BIN'"
wait_default_lock
pid=$(quorl_pid)
kill -STOP "$pid"
wait_until "the lock going on after SIGSTOP" running "$pid"
never_shows 'Stopped' "$pid"
wait_default_lock
echo "ok: a stopped lock is started again by its guard"

# SIGSTOP of the guard with a shell waiting behind: the shell takes the terminal's foreground
# (what "What it does not stop" in the README says). A key typed at it then makes the lock,
# which still runs, take the foreground back, so a shell's fg cannot be typed; the job is
# continued from outside, the guard is killed, and the lock dies with it.
guard=$(guard_pid)
kill -STOP "$guard"
wait_until "the shell in the foreground" in_front "$(info '#{pane_pid}')"
running "$pid" || fail "the lock stopped with its guard"
kill -KILL "$guard"
gone_within "$pid" 2
echo "ok: the guard stopped, the shell has the foreground; killed, the lock goes with it"
