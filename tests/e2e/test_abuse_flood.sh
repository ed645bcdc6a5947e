#!/usr/bin/env bash
# End to end in tmux: floods of 100,000 key presses from fixed seeds. Keys that never count
# (controls, escape sequences, strings, reports, invalid UTF-8) change nothing, and the counted
# keys hidden among them count exactly; random bytes without the second unlock key never unlock
# and bring exactly one alarm.
source "$(dirname "$0")/hardening_lib.sh"

# Idle mode with the defaults: nothing counted, so a b w still unlocks (two wrong keys).
start_quorl idle_quiet
wait_default_lock
flood_whole_keys quiet 11 100000
keys a b w
wait_for 'Press any key to continue'
[[ ! -e log.alm && $(wc -c <log) == 32 ]] || fail "records after the quiet flood"
keys n
wait_status 0
echo "ok: quiet flood in idle mode"

# Counted keys hidden in the flood count exactly: after two wrong keys w still unlocks, a
# third raises the alarm before w is read. (Idle mode takes keys as fast as they come; the
# countdown takes one per pass, 23 a second, so it is not flooded here.)
start_quorl two_counted
wait_default_lock
flood_whole_keys quiet 12 100000 2
keys w
wait_for 'Press any key to continue'
[[ ! -e log.alm && $(wc -c <log) == 64 ]] || fail "records after two counted keys"
keys n
wait_status 0
echo "ok: quiet flood with two counted keys"

start_quorl three_counted
wait_default_lock
flood quiet 13 100000 3
keys w
wait_for 'SAFETY ON'
[[ $(wc -c <log.alm) == 37 && $(wc -c <log) == 64 ]] || fail "records: $(cat -v log.alm log)"
echo "ok: quiet flood with three counted keys"

# Random bytes without w in idle mode: never the unlock, one alarm, and the rest unread.
rm -f quorl.dat log log.alm
start_quorl random
wait_default_lock
pid=$(quorl_pid)
flood random 14 100000 119
wait_for 'SAFETY ON'
# A second flood during the alarm: nothing but the alarm may show while it is typed.
flood random 15 100000 119
never_shows 'Press any key|Quorl Ver-5|Enter a number'
[[ ! -e log ]] || fail "unlocked by a flood without the second key"
[[ $(wc -c <log.alm) == 37 ]] || fail "log.alm: $(cat -v log.alm)"
[[ -e /proc/$pid ]] || fail "the program ended"
echo "keys flooded: $FLOODED"
