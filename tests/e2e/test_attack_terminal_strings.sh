#!/usr/bin/env bash
# End to end in tmux: terminal strings of 300 to 5,000 bytes (OSC, DCS, APC, PM, SOS, 7-bit and
# 8-bit) whose text
# is the unlock keys q w over and over, as a title report would bring back a title that another
# user set, arrive as input: none of their text is a key, so the lock neither opens nor counts a
# wrong key; the keys after a string's end count as usual and unlock.
source "$(dirname "$0")/hardening_lib.sh"

# The 7-bit introducers, and the 8-bit OSC and DCS as a terminal set to 8-bit controls sends
# them: a raw C1 byte, or the same code in UTF-8.
INTROS=($'\e]' $'\eP' $'\e_' $'\e^' $'\eX' $'\x9d' $'\xc2\x90')
ENDS=($'\a' $'\e\\' $'\x9c' $'\xc2\x9c')

# Pastes one string, its text LENGTH bytes of "qw" repeated, and what follows it. It goes in
# once the terminal's input queue is empty, so that its introducer is never cut from the rest
# (an Esc alone, then a pause, is the Esc key).
paste_string() {
    local intro=$1 length=$2 end=$3 after=${4:-} file="$WORK/string.$RANDOM"
    INTRO=$intro END=$end AFTER=$after perl -e \
        'my $t = "qw" x ($ARGV[0] / 2 + 1); print $ENV{INTRO}, substr($t, 0, $ARGV[0]), $ENV{END}, $ENV{AFTER}' \
        "$length" >"$file"
    tm load-buffer -b string "$file"
    wait_until "the program reading its input" input_drained "$(info '#{pane_tty}')"
    tm paste-buffer -r -d -b string -t "$PANE"
    rm -f "$file"
}

start_quorl strings
wait_default_lock
before=$(screen)
pid=$(quorl_pid)
pasted=0
for length in 300 1000 2500 5000; do
    for intro in "${INTROS[@]}"; do
        paste_string "$intro" "$length" "${ENDS[pasted % 4]}"
        pasted=$((pasted + 1))
        # Once the program has read it, it must still be there and locked.
        wait_until "the program reading its input" input_drained "$(info '#{pane_tty}')"
        running "$pid" && ! shows 'Press any key|SAFETY ON' ||
            fail "string $pasted ($(printf %q "$intro"), $length bytes) ended the lock"
    done
done
wait_until "the program reading its input" input_drained "$(info '#{pane_tty}')"
# Nothing may happen: the screen stays the lock screen (no unlock, no alarm) for a while.
never_shows 'Press any key|SAFETY ON' 1
[[ $(screen) == "$before" ]] || fail "the lock screen changed: $(screen)"
running "$pid" || fail "the program is not running"
echo "ok: $pasted strings typed no key"

# No wrong key was counted either: a string, then q in the same paste, then w unlock.
paste_string $'\e]' 4000 $'\e\\' q
keys w
wait_for '^Press any key to continue'
keys n
wait_status 0
[[ $(wc -c <log) == 32 ]] || fail "log: $(cat -v log)"
echo "ok: the keys after a string count"
