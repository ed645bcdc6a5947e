#!/usr/bin/env bash
# End to end in tmux: keys typed ahead of the lock screen, after the command's Enter and before
# the program takes the terminal, are dropped, never taken as keys: three wrong ones there give
# no alarm. After the run the shell finds nothing typed.
source "$(dirname "$0")/hardening_lib.sh"

# The shell's read takes the first line, then the program starts with the rest of one write
# already in the terminal: "xxx" and an Enter, typed ahead of it.
start_quorl early 80 25 'read -r _' 'echo "AFTER-$?"; exec cat'
keys go Enter x x x Enter
wait_for "$DEFAULT_HINT|SAFETY ON"
pid=$(quorl_pid)
never_shows 'SAFETY ON' "$pid"
wait_default_lock
typed "$pid" q w
wait_for 'Press any key to continue'
[[ $(wc -c <log) == 32 && ! -e log.alm ]] || fail "records: $(cat -v log log.alm 2>/dev/null)"
keys n
wait_status 0
wait_for '^AFTER-0$'
tty=$(info '#{pane_tty}')
wait_until "the shell reading its terminal" input_drained "$tty"
[[ $(screen | grep -v '^$' | tail -n 1) == AFTER-0 ]] || fail "the shell got typed keys"
echo "ok: keys typed before the takeover dropped"
