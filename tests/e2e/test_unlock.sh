#!/usr/bin/env bash
# End to end in tmux: q then w unlocks and appends the unlock record; n ends the run with a
# cleared screen, exit status 0 and the terminal's modes as they were before.
source "$(dirname "$0")/tmux_lib.sh"

start_quorl plain
wait_for 'Quorl Ver-5'
keys q
keys w
wait_for '^Press any key to continue'
[[ $(wc -l <log) == 1 && $(wc -c <log) == 32 ]] || fail "log: $(cat -v log)"
[[ $(head -c 11 log) == "System On  " ]] || fail "log: $(cat -v log)"
keys n
wait_status 0
# Everything but tmux's own "Pane is dead" line is blank (once tmux has read the last bytes).
blank() { [[ -z $(screen | grep -v 'Pane is dead' | tr -d ' \n') ]]; }
wait_until "a cleared screen" blank

# From a shell: the modes after the run are the modes before it, and typed text echoes.
start_quorl shell 80 25 'stty -g >before' 'stty -g >after; exec cat'
wait_for 'Quorl Ver-5'
keys q
keys w
wait_for 'Press any key to continue'
keys n
wait_status 0
wait_until "the modes after the run" test -s after
cmp -s before after || fail "modes changed: $(cat before) / $(cat after)"
tm send-keys -t "$PANE" -l 'echoed-text'
wait_for '^echoed-text'
echo ok
