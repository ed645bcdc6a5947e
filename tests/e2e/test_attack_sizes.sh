#!/usr/bin/env bash
# End to end in tmux: absurd terminal sizes keep the lock with memory bounded by the console, a
# flood of cursor keys costs about the same at 80x25 and at 400x150, and resizing while locked
# leaves nothing in the terminal's scrollback.
source "$(dirname "$0")/hardening_lib.sh"

rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# The terminal told it is enormous (the pane itself stays 80x25): alive, small, and whole again
# once the size is back.
start_quorl huge
wait_default_lock
pid=$(quorl_pid)
tty=$(info '#{pane_tty}')
for size in "46341 46341" "65535 65535" "30000 30000" "65535 1" "1 65535"; do
    read -r cols rows <<<"$size"
    stty -F "$tty" cols "$cols" rows "$rows"
    kill -WINCH "$pid"
    wait_settled "$pid"
    [[ -e /proc/$pid ]] || fail "ended at ${cols}x$rows"
    rss=$(rss_kb "$pid")
    ((rss < 20000)) || fail "${rss} kB resident at ${cols}x$rows"
    echo "ok: ${cols}x$rows, ${rss} kB resident"
done
stty -F "$tty" cols 80 rows 25
kill -WINCH "$pid"
unlock_and_end

# Narrower and wider again while locked: the terminal rewraps rows into its history, which the
# repaint clears.
start_quorl history
wait_default_lock
pid=$(quorl_pid)
tty=$(info '#{pane_tty}')
# Each size reached and repainted before the next: the terminal's size, then the program asleep
# again with its SIGWINCH taken.
sized() { [[ $(stty -F "$tty" size) == "$1 $2" ]]; }
for size in "100 30" "80 25" "79 25" "80 25" "60 20" "80 25"; do
    read -r cols rows <<<"$size"
    tm resize-window -t "$PANE" -x "$cols" -y "$rows"
    wait_until "a terminal of ${cols}x$rows" sized "$rows" "$cols"
    wait_settled "$pid"
done
wait_default_lock
history_empty() { [[ $(info '#{history_size}') == 0 ]]; }
wait_until "an empty history (it holds $(info '#{history_size}') rows)" history_empty
echo "ok: no history after resizes"
tm kill-session -t "$PANE"

# 100,000 cursor keys (they never count) in idle mode, at two sizes: a key that changes nothing
# costs no drawing, so the larger terminal costs about the same. The bound is loose on purpose:
# it tells a cost that grows with the terminal (50 times the cells) from one that does not.
arrows=$WORK/arrows
perl -e 'print "\e[A" x 100000' >"$arrows"
cost() {
    start_quorl "arrows_$1" "$1" "$2"
    wait_default_lock
    local pid before
    pid=$(quorl_pid)
    before=$(cpu_ticks "$pid")
    tm load-buffer -b arrows "$arrows"
    tm paste-buffer -r -d -b arrows -t "$PANE"
    keys a w
    wait_for 'Press any key to continue'
    echo $(($(cpu_ticks "$pid") - before))
    keys n
    wait_status 0
}
small=$(cost 80 25)
large=$(cost 400 150)
echo "CPU for 100,000 cursor keys: $small ticks at 80x25, $large at 400x150 ($(getconf CLK_TCK) a second)"
((large <= 3 * small + 30)) || fail "the flood cost $large ticks at 400x150 against $small at 80x25"
