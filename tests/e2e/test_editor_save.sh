#!/usr/bin/env bash
# End to end in tmux: unlock, change the keys and a message line (Esc, Backspace and Left on the
# way) in the editor, save; the credits stay on the terminal with the shell's output below them;
# the file holds the defaults but for those, byte for byte; the next start shows the new line
# and unlocks with the new keys.
set -euo pipefail

source "$(dirname "$0")/tmux_lib.sh"

text() { tm send-keys -t "$PANE" -l -- "$1"; }
start() {
    PANE=$1
    tm new-session -d -s "$PANE" -x 80 -y 25 "'$BIN'; echo \"EXIT=\$?\"; sleep 60"
}
# The menu waiting for a fresh answer: the prompt row holds nothing typed yet.
MENU_READY='^    Enter a number and Press Return \? *$'

start first
wait_for 'Quorl Ver-5'
keys q
keys w
wait_for 'Press any key to continue'
keys y
wait_for "$MENU_READY"
# The cursor shows while a line is read, just after "? " on row 22.
cursor=$(tm display-message -p -t "$PANE" '#{cursor_flag} #{cursor_y} #{cursor_x}')
[[ $cursor == "1 21 38" ]] || fail "cursor at the menu prompt: $cursor"

text 12; keys Enter
wait_for '^Please enter First Letter \?'
text k; keys Enter
wait_for '^Please enter Second Letter \?'
text 9; keys Enter
wait_for '^Please enter Code Number \?'
text x; keys Enter
wait_for "$MENU_READY"

text 1; keys Enter
wait_for '^Please enter Change \?'
text 'junk'
wait_for '^Please enter Change \? junk'
keys Escape  # a lone Esc: decided after its timeout, then the typed text is erased
wait_for '^Please enter Change \? *$'
text 'E2E LINE é, typed'; keys BSpace Left Enter
wait_for '1   E2E LINE é +║'
wait_for "$MENU_READY"

text 17; keys Enter
wait_for 'Do You wish to change any settings \(Y\)es \(N\)o'
[[ $(tm display-message -p -t "$PANE" '#{cursor_flag}') == 0 ]] || fail "cursor shown at a question"
keys n
wait_for 'Do You wish to Save changes \(Y\)es \(N\)o'
keys y
wait_for '^EXIT=0'

# The credits panel stays; below it, on the row after its lower box, the line that says what was
# saved where and that the next lock there uses it (wrapped rows joined), then the shell's
# output. The run began without quorl.dat, but after the save that line would read as a failed
# save: it is not there. The two lines take more than the two rows left, so the pane may have
# scrolled.
NOTE="quorl: the settings were saved in $(pwd -P)/quorl.dat, unlock keys k then 9: the next lock started there uses them (quorl -C DIR uses the settings kept in DIR)"
out=$(tm capture-pane -p -J -t "$PANE" | sed 's/ *$//')
row() { sed -n "${1}p" <<<"$out"; }
box=$(grep -n '^    ╚' <<<"$out" | tail -1 | cut -d: -f1)
[[ -n $box ]] || fail "lower credits box gone"
[[ $(row $((box - 13))) == *"Merrow Quist"* ]] || fail "credits panel gone"
[[ $(row $((box + 1))) == "$NOTE" ]] || fail "no line on the save below the panel: $(row $((box + 1)))"
[[ $(row $((box + 2))) == "EXIT=0" ]] || fail "shell output not below it"

# k (107), 9 (57) and the code number x (120): 227, 177 and 120, each written as the editor
# stores it, a blank and the digits, without quotes. The line's é is byte 130 of code page 437.
printf '%s\r\n' $'E2E LINE \x82' '' 'MATERIAL STORED IN THIS COMPUTER' '' \
    'IS IN COMMERCIAL CONFIDENCE' '' 'DO NOT TRY TO ACCESS' '' \
    'WITHOUT THE CORRECT SECURITY CODE' '' 30 ' 227' ' 177' ' 120' off \
    'ACCESS DENIED' 'IMPROPER USER' 'COMPUTER LOCK ON' 1 7 >want.dat
cmp -s quorl.dat want.dat || fail "saved file: $(cat -v quorl.dat)"
[[ $(stat -c %a quorl.dat) == 600 ]] || fail "quorl.dat mode $(stat -c %a quorl.dat)"

# The next start: the new line on the lock screen, and k then 9 unlock.
start second
wait_for 'Quorl Ver-5'
wait_for '║ +E2E LINE é +║'
keys k
keys 9
wait_for 'Press any key to continue'
keys n
wait_for '^EXIT=0'
[[ $(grep -c 'System On' log) == 2 ]] || fail "unlock records: $(cat -v log)"
echo "ok"
