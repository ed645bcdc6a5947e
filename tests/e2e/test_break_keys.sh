#!/usr/bin/env bash
# End to end in tmux: Ctrl-C, Ctrl-Z, Ctrl-\, Ctrl-S and SIGTERM leave the lock screen running
# and unchanged; q then w still unlocks (so the keys were read, in order, as plain keys).
source "$(dirname "$0")/tmux_lib.sh"

start_quorl locked
wait_for 'Quorl Ver-5'
wait_for 'Timer Off'
pid=$(quorl_pid)
before=$(screen)
# Ctrl-S is a key here, not a flow-control stop: the unlock after it must still show.
typed "$pid" C-c C-z 'C-\' C-s
kill -TERM "$pid"
kill -INT "$pid"
# Nothing to poll for when nothing may happen: look once the program has taken all of it.
wait_settled "$pid"
[[ $(screen) == "$before" ]] || fail "the lock screen changed"
running "$pid" || fail "the lock ended or stopped: $(cat "/proc/$pid/stat" 2>/dev/null)"
keys q
keys w
wait_for 'Press any key to continue'
keys n
wait_status 0
echo ok
