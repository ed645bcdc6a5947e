#!/usr/bin/env bash
# End to end in tmux: a failure in the editor (an empty answer where a character is needed, a
# colour out of range) falls back to the default lock screen, locked again: the signals the lock
# ignores are ignored once more, until the default keys unlock it. quorl.dat stays as it was.
source "$(dirname "$0")/hardening_lib.sh"

settings_file 'STORED LINE ONE' >quorl.dat
cp quorl.dat "$WORK/original"

# Name, menu choice, the prompt it asks with, and the answer that fails.
CASES=(
    "empty_first_letter|12|^Please enter First Letter \\?|"
    "background_20|16|^Please enter Background Colour \\?|20"
)
for entry in "${CASES[@]}"; do
    IFS='|' read -r name choice prompt answer <<<"$entry"
    start_quorl "$name"
    wait_for '║ +STORED LINE ONE +║'
    pid=$(quorl_pid)
    open_editor
    tm send-keys -t "$PANE" -l "$choice"; keys Enter
    wait_for "$prompt"
    [[ -n $answer ]] && tm send-keys -t "$PANE" -l "$answer"
    keys Enter
    wait_default_lock
    ignores_lock_signals "$pid"
    cmp -s quorl.dat "$WORK/original" || fail "$name: quorl.dat changed"
    # Unlocked again, SIGTERM ends the run: the signals above reached it and the lock held them.
    keys q w
    wait_for 'Press any key to continue'
    kill -TERM "$pid"
    wait_status 143
    echo "ok: $name"
done
