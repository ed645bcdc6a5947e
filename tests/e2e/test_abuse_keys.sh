#!/usr/bin/env bash
# End to end in tmux: every control key (Ctrl-C, Ctrl-Z, Ctrl-\, Ctrl-S, Ctrl-Q, Ctrl-D among
# them) and a storm of resizes, too small and large, while locked, during the alarm and in the
# editor: the program keeps running and keeps its state, and the screen comes back whole.
source "$(dirname "$0")/hardening_lib.sh"

# Every control key but the editing ones (Enter, Backspace, Esc), which the editor obeys.
CONTROLS=(C-@ C-a C-b C-c C-d C-e C-f C-g C-i C-j C-k C-l C-n C-o C-p C-q C-r C-s C-t C-u C-v
    C-w C-x C-y C-z 'C-\' 'C-]' 'C-^' 'C-_')
RESIZES=0
storm() {
    local seed=$1 i
    RANDOM=$seed
    for ((i = 0; i < 40; i++)); do
        tm resize-window -t "$PANE" -x $((20 + RANDOM % 120)) -y $((5 + RANDOM % 40))
        ((i % 4 == 0)) && keys "${CONTROLS[@]}"
    done
    tm resize-window -t "$PANE" -x 80 -y 25
    RESIZES=$((RESIZES + 41))
}
# The screen as it was before the storm, once the last repaint is in.
same_screen() {
    local before=$1
    for _ in $(seq 1 200); do
        [[ $(screen) == "$before" ]] && return 0
        sleep 0.05
    done
    fail "$2: the screen did not come back: $(diff <(echo "$before") <(screen))"
}

settings_file 'STORED LINE ONE' >quorl.dat

start_quorl locked
wait_for '║ +STORED LINE ONE +║'
pid=$(quorl_pid)
before=$(screen)
storm 21
same_screen "$before" locked
# The count is still 0: two wrong keys, then w, unlock.
keys a b w
wait_for 'Press any key to continue'
keys n
wait_status 0
echo "ok: locked"

start_quorl alarm
wait_for '║ +STORED LINE ONE +║'
keys a b c
wait_for 'SAFETY ON'
pid=$(quorl_pid)
before=$(screen)
storm 22
same_screen "$before" alarm
[[ -e /proc/$pid && $(wc -c <log.alm) == 37 ]] || fail "alarm: $(cat -v log.alm)"
tm kill-session -t "$PANE"
echo "ok: alarm"

start_quorl editor
wait_for '║ +STORED LINE ONE +║'
open_editor
tm send-keys -t "$PANE" -l 1
wait_for "${MENU_READY%\\? *\$}\\? 1 *\$"
before=$(screen)
storm 23
same_screen "$before" editor
# The half-typed answer is still there and goes on as typed.
keys Enter
wait_for '^Please enter Change \?'
# A lone Esc erases the line once its timeout has passed; wait for that before typing on, so
# the Esc and the text are never read together as one Alt key.
tm send-keys -t "$PANE" -l 'junk'
wait_for '^Please enter Change \? junk'
keys Escape
wait_for '^Please enter Change \? *$'
tm send-keys -t "$PANE" -l 'AFTER STORM'
keys Enter
wait_for '1   AFTER STORM +║'
echo "ok: editor"
echo "resizes: $RESIZES"
