#!/usr/bin/env bash
# End to end in tmux: keys typed during the alarm are read and dropped as they come, so when the
# owner ends the alarm with SIGKILL of the guard (SIGTERM is ignored there; the lock dies with
# its guard) the shell behind the program finds nothing of them: a paste that ends in a command
# never runs it.
source "$(dirname "$0")/hardening_lib.sh"

PANE=typeahead
start 80 25 "'$BIN'; exec bash --norc --noprofile -i"
wait_default_lock
pid=$(quorl_pid)
keys x x x
wait_for 'SAFETY ON'

# 20,000 x, Enter, 3,000 y, Enter, then a command: far more than the tty driver holds at once.
paste_file=$WORK/paste
perl -e 'print "x" x 20000, "\r", "y" x 3000, "\r", "echo INJECTED > injected.txt\r"' >"$paste_file"
tty=$(info '#{pane_tty}')
perl "$HERE/fionread.pl" "$tty" 3 >"$WORK/most" &
sampler=$!
tm load-buffer -b paste "$paste_file"
tm paste-buffer -r -d -b paste -t "$PANE"
wait "$sampler"
read -r most median last <"$WORK/most"
echo "input bytes waiting in the tty driver during the paste: most $most, median $median, last $last"
# The driver holds at most what came since the last read: one write of the terminal's, never
# more than a read takes (4,096 bytes); once the paste is over, nothing.
((most <= 4096 && last == 0)) || fail "input waited unread in the tty driver"
[[ -e /proc/$pid ]] || fail "the paste ended the alarm"

kill -KILL "$(guard_pid)"
gone_within "$pid" 2
keys -l 'echo "AFTER-$((6 * 7))"'
keys Enter
wait_for 'AFTER-42'
[[ ! -e injected.txt ]] || fail "a command typed during the alarm ran in the shell"
shows 'xxxxxxxx' && fail "keys typed during the alarm reached the shell"
echo "ok: nothing typed during the alarm reached the shell"
