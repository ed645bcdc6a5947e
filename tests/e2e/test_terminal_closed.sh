#!/usr/bin/env bash
# End to end in tmux: while the program holds the terminal, the terminal's node has no write
# bit for group or others (as mesg n leaves it), so another user cannot write over the lock;
# its mode comes back after an unlock, after SIGTERM and after a fault signal, is the shell's
# while the program is stopped outside the lock, and stays closed after SIGKILL of the guard.
source "$(dirname "$0")/hardening_lib.sh"

mode_of() { stat -c %a "$(info '#{pane_tty}')"; }
# Writing to the pane's terminal as nobody, who is neither its owner nor in its group.
write_as_other() {
    setpriv --reuid=nobody --regid=nogroup --clear-groups \
        sh -c "printf 'FAKE-SCREEN' >'$(info '#{pane_tty}')'" 2>/dev/null
}
command -v setpriv >/dev/null && [[ $(id -u) == 0 ]] || skip "needs root and setpriv for the other user"

for way in unlock TERM SEGV; do
    start_quorl "$way" 80 25 "chmod 622 \$(tty)" "exec cat"
    wait_default_lock
    [[ $(mode_of) == 600 ]] || fail "$way: mode $(mode_of) while locked"
    ! write_as_other || fail "$way: another user could write to the locked terminal"
    keys q w
    wait_for 'Press any key to continue'
    [[ $(mode_of) == 600 ]] || fail "$way: mode $(mode_of) on the unlocked screen"
    case $way in
    unlock) keys n; wait_status 0 ;;
    TERM) kill -TERM "$(quorl_pid)"; wait_status 143 ;;
    SEGV) kill -SEGV "$(quorl_pid)"; wait_status 139 ;;
    esac
    [[ $(mode_of) == 622 ]] || fail "$way: mode $(mode_of) after the run"
    write_as_other || fail "$way: the mode came back, yet another user cannot write"
    echo "ok: $way: 600 while held, 622 again after the run"
    tm kill-session -t "$PANE"
done

# Stopped on the unlocked screen, the shell has the terminal with its own mode; fg closes it again.
# An interactive shell, so fg has a job to bring back.
PANE=TSTP
start 80 25 "PS1='PROMPT\$ ' exec bash --norc -i"
wait_for 'PROMPT'
tm send-keys -t "$PANE" -l "chmod 622 \$(tty); '$BIN'"
keys Enter
wait_default_lock
keys q w
wait_for 'Press any key to continue'
pid=$(program_under "$(info '#{pane_pid}')") || fail "no program under the shell"
kill -TSTP "$pid"
wait_for 'Stopped'
[[ $(mode_of) == 622 ]] || fail "TSTP: mode $(mode_of) while stopped"
tm send-keys -t "$PANE" -l fg
keys Enter
wait_until "the mode closed again after fg" eval '[[ $(mode_of) == 600 ]]'
wait_for 'Press any key to continue'
keys n
wait_until "the end of the run" eval '! [[ -e /proc/$pid ]]'
[[ $(mode_of) == 622 ]] || fail "TSTP: mode $(mode_of) after the run"
echo "ok: TSTP: 622 while stopped, 600 after fg, 622 after the run"

# SIGKILL of the guard cannot be caught: the node stays closed, the safe side, until mesg y.
start_quorl KILL 80 25 "chmod 622 \$(tty)" "exec cat"
wait_default_lock
kill -KILL "$(guard_pid)"
wait_status 137
[[ $(mode_of) == 600 ]] || fail "KILL: mode $(mode_of) after SIGKILL"
echo "ok: KILL: still 600 after SIGKILL"
