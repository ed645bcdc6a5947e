#!/usr/bin/env bash
# End to end in tmux: a terminal left in mouse modes by a program that died (tracking with the
# UTF-8 and SGR encodings) has them turned off once the program has taken it over, and they
# stay off after the run. Mouse reports that arrive anyway, in every encoding and at the
# columns and rows where their length changes (UTF-8 takes two bytes from 96, and rows 112 and
# 125 end in the bytes of the 8-bit DCS and OSC), are no keys: the lock neither counts a wrong
# key nor stops reading keys, and q w after them unlock.
source "$(dirname "$0")/hardening_lib.sh"

flags='#{mouse_any_flag} #{mouse_standard_flag} #{mouse_button_flag} #{mouse_all_flag} #{mouse_utf8_flag} #{mouse_sgr_flag}'
modes_are() { [[ $(info "$flags") == "$1" ]]; }

# The shell sets the modes, as the dead program left them, and waits for the go. tmux keeps
# one tracking mode at a time (any reset clears them all): normal tracking, with both encodings.
start_quorl mouse 80 25 \
    "printf '\\e[?1000h\\e[?1005h\\e[?1006h'; until [ -e go ]; do sleep 0.02; done"
wait_until "the modes set before the start" modes_are '1 1 0 0 1 1'
touch go
wait_default_lock
modes_are '0 0 0 0 0 0' || fail "mouse modes after the takeover: $(info "$flags")"
echo "ok: the mouse modes are off once locked"

# The reports of one encoding at every column and row of the list, buttons press, release,
# drag and wheel, as the terminal would send them; printed by perl as bytes.
reports() {
    perl -e '
        my ($enc, @coords) = @ARGV;
        sub plain { my $v = 32 + shift; chr($v <= 255 ? $v : 0) }
        sub utf8 {
            my $v = 32 + shift;
            return chr($v) if $v < 0x80;
            return chr(0) if $v > 0x7FF;
            return chr(0xC0 | ($v >> 6)) . chr(0x80 | ($v & 0x3F));
        }
        for my $x (@coords) { for my $y (@coords) { for my $b (0, 3, 32, 64) {
            if ($enc eq "x10") { print "\e[M", plain($b), plain($x), plain($y) }
            elsif ($enc eq "utf-8") { print "\e[M", utf8($b), utf8($x), utf8($y) }
            elsif ($enc eq "sgr") { print "\e[<$b;$x;$y", $b == 3 ? "m" : "M" }
            else { printf "\e[%d;%d;%dM", $b + 32, $x, $y }
        } } }' "$@"
}

# Pastes a file once the terminal's input queue is empty, so that no Esc is cut from the rest
# of its report (an Esc alone, then a pause, is the Esc key).
paste_file() {
    tm load-buffer -b reports "$1"
    wait_until "the program reading its input" input_drained "$(info '#{pane_tty}')"
    tm paste-buffer -r -d -b reports -t "$PANE"
}

pid=$(quorl_pid)
before=$(screen)
PLAIN=(1 2 94 95 96 100 112 125 223 224)
WIDE=("${PLAIN[@]}" 2015 2016 65535 1000000)
ended() { ! running "$pid" || shows 'Press any key|SAFETY ON|ACCESS DENIED'; }
# Three clicks at column 100 first: once each typed a key, the third raised the alarm.
printf '\e[M \xc2\x84!\e[M#\xc2\x84!\e[M \xc2\x84!' >clicks
paste_file clicks
wait_until "the program reading its input" input_drained "$(info '#{pane_tty}')"
wait_settled "$pid"
ended && fail "three clicks at column 100 ended the lock"
for enc in x10 utf-8 sgr urxvt; do
    if [[ $enc == x10 ]]; then coords=("${PLAIN[@]}"); else coords=("${WIDE[@]}"); fi
    reports "$enc" "${coords[@]}" >"reports.$enc"
    paste_file "reports.$enc"
    wait_until "the program reading its input" input_drained "$(info '#{pane_tty}')"
    ended && fail "the $enc reports ($(wc -c <"reports.$enc") bytes) ended the lock"
done
wait_until "the program reading its input" input_drained "$(info '#{pane_tty}')"
never_shows 'Press any key|SAFETY ON|ACCESS DENIED' "$pid"
[[ $(screen) == "$before" ]] || fail "the lock screen changed"
echo "ok: the reports of every encoding typed no key"

# No key was counted and the keys still come through: a report, q in the same paste, then w.
printf '\e[M \xc2\x90\xc2\x9dq' >last
paste_file last
keys w
wait_for '^Press any key to continue'
keys n
wait_status 0
[[ $(wc -c <log) == 32 ]] || fail "log: $(cat -v log)"
[[ ! -e log.alm ]] || fail "an alarm was recorded: $(cat log.alm)"
echo "ok: q w unlock after the reports, and no alarm was recorded"

# As a shell expects the terminal after the run: no mouse mode on.
modes_are '0 0 0 0 0 0' || fail "mouse modes after the run: $(info "$flags")"
echo "ok: the mouse modes stay off after the run"

# A program run while the lock's job was stopped may turn a mode on again (written here into the
# terminal, as the shell's own keys would now reach the lock, which takes the foreground back at
# the first): continued as fg does, the lock turns it off once more.
typed_at_a_shell stopped "'$BIN'"
wait_default_lock
pid=$(quorl_pid)
guard=$(guard_pid)
kill -STOP "$guard"  # the job the shell waits for: it takes the terminal back
wait_until "the shell in the foreground" in_front "$(info '#{pane_pid}')"
printf '\e[?1003h\e[?1005h\e[?1006h' >"$(info '#{pane_tty}')"
wait_until "the modes set while stopped" modes_are '1 0 0 1 1 1'
kill -CONT -- "-$guard"
wait_until "the modes off again after the continue" modes_are '0 0 0 0 0 0'
wait_default_lock
# The shell, continued behind a job it no longer waits for, reads the terminal again: keys
# typed now race between it and the lock. The run is ended from outside instead.
kill -KILL "$guard"
gone_within "$pid" 2
echo "ok: the modes are off again once the lock is continued"
