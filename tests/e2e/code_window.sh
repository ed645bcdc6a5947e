#!/usr/bin/env bash
# End to end in tmux: the waiting lock keeps one 64 KiB window of its code in memory, from the
# start and after keys it ignores and a resize: a cold function that the lock calls (a file on
# the wrong list, an inline function or a private copy of a library template kept from a cold
# file) maps the next window, and shows as more resident code than one window holds.
source "$(dirname "$0")/tmux_lib.sh"

# The resident kB of the program's code mapping.
code_rss() {
    awk -v bin="$BIN" '/^[0-9a-f]+-[0-9a-f]+ / { code = $2 ~ /x/ && $6 == bin }
        code && /^Rss:/ { kb += $2 } END { print kb + 0 }' "/proc/$1/smaps"
}
one_window() {
    local kb
    kb=$(code_rss "$pid")
    ((kb > 0 && kb <= 64)) || fail "$1: $kb kB of code resident, more than its 64 KiB window"
}

start_quorl window
wait_for 'Timer Off'
pid=$(quorl_pid)
wait_settled "$pid"
one_window "waiting"

typed "$pid" C-a Up Down Left Right C-c Escape
tm resize-window -t "$PANE" -x 100 -y 30
wait_for '^ {10}╔═+╦═+╦═+╗'  # centred in the wider pane
wait_settled "$pid"
one_window "after ignored keys and a resize"
echo "ok"
