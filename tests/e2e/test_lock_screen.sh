#!/usr/bin/env bash
# End to end in tmux: the default lock screen with its box glyphs, centred in a larger terminal,
# shown from its top left when smaller and whole again when large enough, with nothing sent to
# the scrollback.
source "$(dirname "$0")/tmux_lib.sh"

start_quorl lock
wait_for 'Quorl Ver-5'
pid=$(quorl_pid)
wait_for 'Unlock: press q and then press w'
wait_for 'Timer Off'
out=$(screen)
[[ $(sed -n 1p <<<"$out") == ╔═*╦*╦*╗ ]] || fail "top edge: $(sed -n 1p <<<"$out")"
[[ $(sed -n 23p <<<"$out") == ╚═*╝ ]] || fail "bottom edge: $(sed -n 23p <<<"$out")"
grep -q "$(date +%d-%m-%Y)" <<<"$out" || fail "today's date missing"
[[ $(info '#{history_size}') == 0 ]] || fail "scrollback holds $(info '#{history_size}') lines"

# Shorter: the top rows as they were, the bottom ones cut off, no row pushed into the scrollback.
tm resize-window -t "$PANE" -x 80 -y 18
wait_for '^╔═+╦═+╦═+╗$'
wait_for 'Unlock: press q and then press w'
[[ $(screen | sed -n 18p) == ║*║ ]] || fail "row 18: $(screen | sed -n 18p)"
[[ $(info '#{history_size}') == 0 ]] || fail "scrollback holds $(info '#{history_size}') lines"

# Larger: the console centred, so its top edge is row 3 of 30 and starts at column 11.
tm resize-window -t "$PANE" -x 100 -y 30
wait_for '^ {10}╔═'
[[ $(screen | sed -n 3p) == "          ╔"* ]] || fail "not centred"

# Narrower: the left part stays in view. (tmux itself rewraps wide rows into its scrollback.)
tm resize-window -t "$PANE" -x 60 -y 20
wait_for '^║ {18}╔═{39}╗$'
wait_for '^║ {18}║ +Unlock: press q and then press w'

# Large enough again: whole once more.
tm resize-window -t "$PANE" -x 80 -y 25
wait_for '^╔═'
wait_for '^╚═+╝$'
wait_for 'Timer Off'
running "$pid" || fail "the lock ended on a resize"
echo ok
