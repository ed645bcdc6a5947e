#!/usr/bin/env bash
# End to end in tmux: the terminal going away (the pane or the whole session killed) while
# locked, during the alarm and in the editor, and behind a shell after bg, ends the program
# within a second with no process or temporary file left; SIGTERM is ignored while locked and
# in the alarm, and on the unlocked screen and in the editor it ends the program with the
# terminal restored.
source "$(dirname "$0")/hardening_lib.sh"

settings_file 'STORED LINE ONE' >quorl.dat
cp quorl.dat original
: >log

# Brings a fresh run to the named state.
to_state() {
    start_quorl "$1"
    wait_for '║ +STORED LINE ONE +║'
    case $2 in
    locked) ;;
    alarm) keys a b c; wait_for 'SAFETY ON' ;;
    editor) open_editor; tm send-keys -t "$PANE" -l 'half a line'; wait_for 'half a line' ;;
    esac
}

check_nothing_left() {
    [[ -z $(find "$WORK" -name '.quorl.dat.*') ]] || fail "$1: temporary file left"
    cmp -s quorl.dat original || fail "$1: quorl.dat changed"
}

hangups=0
for state in locked alarm editor; do
    for how in kill-pane kill-session; do
        to_state "${how}_$state" "$state"
        pid=$(quorl_pid)
        tm "$how" -t "$PANE"
        gone_within "$pid" 1
        check_nothing_left "$how $state"
        hangups=$((hangups + 1))
        echo "ok: $how during $state"
    done
done

# SIGTERM while locked and during the alarm: ignored, the screen goes on unchanged.
for state in locked alarm; do
    to_state "term_$state" "$state"
    pid=$(quorl_pid)
    before=$(screen)
    kill -TERM "$pid"
    # Nothing to poll for when nothing may happen: look once the program has taken it.
    wait_settled "$pid"
    running "$pid" || fail "SIGTERM ended the program during $state"
    [[ $(screen) == "$before" ]] || fail "the screen changed during $state"
    if [[ $state == locked ]]; then
        # Still reading keys: the default unlock works.
        keys q w
        wait_for 'Press any key to continue'
    fi
    tm kill-session -t "$PANE"
    gone_within "$pid" 1
    echo "ok: SIGTERM ignored during $state"
done

# SIGTERM on the unlocked screen and in the editor: the modes, cursor, wrapping and colours of
# the terminal as they were, and the shell's output readable after it.
for state in unlocked editor; do
    PANE="term_$state"
    start 80 25 "stty -g >before; '$BIN'; echo \"EXIT=\$?\"; stty -g >after; printf 'plain\\n'; exec cat"
    wait_for '║ +STORED LINE ONE +║'
    pid=$(quorl_pid)
    if [[ $state == unlocked ]]; then
        keys q w
        wait_for 'Press any key to continue'
    else
        open_editor
        tm send-keys -t "$PANE" -l 'half a line'
        wait_for 'half a line'
    fi
    kill -TERM "$pid"
    wait_for '^EXIT=143'
    wait_for '^plain'
    cmp -s before after || fail "$state: modes changed: $(cat before) / $(cat after)"
    [[ $(info '#{cursor_flag} #{wrap_flag}') == "1 1" ]] || fail "$state: cursor/wrap $(info '#{cursor_flag} #{wrap_flag}')"
    # The shell's line is in the terminal's default colours, not the lock's.
    line=$(tm capture-pane -p -e -t "$PANE" | grep 'plain')
    [[ $line == plain || $line == $'\e[0mplain' || $line == $'plain\e[0m' ]] ||
        fail "$state: attributes left: $(cat -v <<<"$line")"
    tm send-keys -t "$PANE" -l 'echoed-text'
    wait_for '^echoed-text'
    check_nothing_left "SIGTERM $state"
    echo "ok: SIGTERM restores the terminal on the $state screen"
done
# Unlocked, stopped and continued in the background with bg, the program leaves the terminal to
# the shell, and still ends when the terminal goes.
typed_at_a_shell background "'$BIN'"
wait_for '║ +STORED LINE ONE +║'
pid=$(quorl_pid)
keys q w
wait_for 'Press any key to continue'
kill -TSTP "$pid"
wait_for 'Stopped'
# Disowned, so that bash sends it no SIGHUP when the pane goes: the kernel sends that only to
# the session's leader and the foreground group, and the terminal's hang-up must be seen.
keys -l 'bg; disown'
keys Enter
wait_until "the program running in the background" running "$pid"
wait_settled "$pid"
tm kill-session -t "$PANE"
gone_within "$pid" 1
hangups=$((hangups + 1))
echo "ok: the terminal killed under the program in the background"
echo "terminals killed: $hangups"
