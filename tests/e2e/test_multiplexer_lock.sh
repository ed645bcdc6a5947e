#!/usr/bin/env bash
# End to end: quorl as the lock command of a tmux session (a second private server, its client
# in the test's pane), run with -C and an absolute directory, as the command runs in the
# client's working directory. While locked the multiplexer's own keys do nothing, since tmux
# stops reading the client's terminal while its lock command runs; after the unlock the session
# is back. A client of 80x24 in the C locale is locked all the same: a command typed there
# never runs.
source "$(dirname "$0")/hardening_lib.sh"

INNER="quorl-inner-$$"
INNER_CONF=$WORK/inner.conf
mkdir "$WORK/lockdir" "$WORK/client"
cat >"$INNER_CONF" <<CONF
set -g lock-command "'$BIN' -C '$WORK/lockdir'"
set -g escape-time 0
set -g status off
CONF
inner() { tmux -L "$INNER" -f "$INNER_CONF" "$@"; }
undo "tmux -L '$INNER' kill-server"

PANE=multiplexer
start 80 25 "cd '$WORK/client' && tmux -L '$INNER' -f '$INNER_CONF' new-session -s inner 'echo INNER-WINDOW; exec cat'"
wait_for 'INNER-WINDOW'
inner lock-session -t inner
wait_default_lock
[[ $(inner list-windows -t inner | wc -l) == 1 ]] || fail "windows before the keys"

# The lock command: the program among the processes under the pane's tmux client, and the lock
# its guard runs.
lock_pid() {
    local queue p
    queue=$(info '#{pane_pid}')
    while [[ -n ${queue// /} ]]; do
        read -r p queue <<<"$queue"
        guard_child_of "$p" && { program_child "$p"; return; }
        queue+=" $(cat "/proc/$p/task/$p/children" 2>/dev/null)"
    done
    return 1
}
wait_until "the lock command under the tmux client" lock_pid
pid=$(lock_pid)
# The prefix and the new-window key, then the prefix and the next-window key: keys of the lock,
# read by it (so never by tmux).
typed "$pid" C-b c C-b n
wait_settled "$pid"
[[ $(inner list-windows -t inner | wc -l) == 1 ]] || fail "tmux took a key while locked"
wait_default_lock
keys w
wait_for 'Press any key to continue'
keys n
wait_for 'INNER-WINDOW'
[[ $(inner list-windows -t inner | wc -l) == 1 ]] || fail "windows after the unlock"
[[ -s $WORK/lockdir/log && -z $(ls -A "$WORK/client") ]] || fail "the unlock record is not in the -C directory"
echo "ok: locked as tmux's lock command, back in the session after the unlock"

# A shell session, its client 80x24 and in the C locale: lock-client locks it, and a command
# typed at the lock is keys of the lock (three wrong ones: the alarm), never a command.
inner new-session -d -s shell -x 80 -y 24 "PS1='INNER-SHELL\$ ' sh"
PANE=small_client
start 80 24 "LC_ALL=C LANG=C tmux -L '$INNER' -f '$INNER_CONF' attach -t shell"
wait_for 'INNER-SHELL'
inner lock-client -t "$(inner list-clients -t shell -F '#{client_name}')"
wait_default_lock
tm send-keys -t "$PANE" -l "touch '$WORK/typed'"
keys Enter
wait_for 'ACCESS DENIED'
pid=$(program_under "$(info '#{pane_pid}')") || fail "no program under the client"
kill -KILL "$pid"
wait_for 'INNER-SHELL'
# The shell reads its input in order: a command typed now runs after whatever the lock left
# unread, so its output (never in the typed line itself) says that all of that has run.
tm send-keys -t "$PANE" -l 'echo "SHELL-$((40 + 2))"'
keys Enter
wait_for 'SHELL-42'
[[ ! -e $WORK/typed ]] || fail "a command typed at the lock ran"
echo "ok: an 80x24 client in the C locale locked, the typed command never ran"
