#!/usr/bin/env bash
# End to end: quorl as the lock command of a tmux session (a second private server, its client
# in the test's pane). While locked the multiplexer's own keys do nothing, since tmux stops
# reading the client's terminal while its lock command runs; after the unlock the session is back.
source "$(dirname "$0")/hardening_lib.sh"

INNER="quorl-inner-$$"
INNER_CONF=$WORK/inner.conf
cat >"$INNER_CONF" <<CONF
set -g lock-command "'$BIN'"
set -g escape-time 0
set -g status off
CONF
inner() { tmux -L "$INNER" -f "$INNER_CONF" "$@"; }
undo "tmux -L '$INNER' kill-server"

PANE=multiplexer
start 80 25 "tmux -L '$INNER' -f '$INNER_CONF' new-session -s inner 'echo INNER-WINDOW; exec cat'"
wait_for 'INNER-WINDOW'
inner lock-session -t inner
wait_default_lock
[[ $(inner list-windows -t inner | wc -l) == 1 ]] || fail "windows before the keys"

# The prefix and the new-window key, then the prefix and the next-window key: keys of the lock.
keys C-b c
keys C-b n
sleep 0.5
[[ $(inner list-windows -t inner | wc -l) == 1 ]] || fail "tmux took a key while locked"
wait_default_lock
keys w
wait_for 'Press any key to continue'
keys n
wait_for 'INNER-WINDOW'
[[ $(inner list-windows -t inner | wc -l) == 1 ]] || fail "windows after the unlock"
echo "ok: locked as tmux's lock command, back in the session after the unlock"
