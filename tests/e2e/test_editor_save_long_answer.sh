#!/usr/bin/env bash
# End to end in tmux: an answer of the line input's full 255 characters to "Please enter Time in
# Seconds", saved through the editor, loads again: the next start shows the owner's settings,
# which now hold it, and their keys unlock, not the defaults'.
source "$(dirname "$0")/hardening_lib.sh"

text() { tm send-keys -t "$PANE" -l -- "$1"; }
# The owner's line and keys a then b (97 + 53, 98 + 53).
printf '%s\r\n' "OWNER LINE" "" "" "" "" "" "" "" "" "" 30 150 151 53 off \
    "ACCESS DENIED" "IMPROPER USER" "COMPUTER LOCK ON" 1 7 >quorl.dat
LONG=$(printf '~%.0s' $(seq 1 255))
tildes() { [[ $(screen | tr -cd '~' | wc -c) == 255 ]]; }

start_quorl first
wait_for '║ +OWNER LINE +║'
keys a b
wait_for 'Press any key to continue'
keys y
wait_for "$MENU_READY"
text 11; keys Enter
wait_for '^Please enter Time in Seconds \?'
text "$LONG"
wait_until "the echo of 255 characters" tildes
keys Enter
wait_for 'Do You wish to change any settings \(Y\)es \(N\)o'
keys n
wait_for 'Do You wish to Save changes \(Y\)es \(N\)o'
keys y
wait_status 0
grep -qxF "$LONG"$'\r' quorl.dat || fail "the answer not saved: $(cat -v quorl.dat)"
[[ $(grep -c $'\r$' quorl.dat) == 20 ]] || fail "not twenty records: $(cat -v quorl.dat)"

# The next start: the owner's screen from the first frame (so the file loaded), and a b unlock.
start_quorl second
wait_for 'Quorl Ver-5'
shows '║ +OWNER LINE +║' || fail "the saved settings were not loaded"
keys a b
wait_for 'Press any key to continue'
keys n
wait_status 0
[[ $(grep -c 'System On' log) == 2 ]] || fail "unlock records: $(cat -v log)"
echo "ok"
