#!/usr/bin/env bash
# End to end in tmux: q then w unlocks and appends the unlock record; n ends the run with a
# cleared screen, the line that says where the settings were looked for, exit status 0 and the
# terminal's modes as they were before.
source "$(dirname "$0")/tmux_lib.sh"

# The pane kept open after the run: a pane's death makes tmux scroll a row away for its notice.
start_quorl plain 80 25 '' 'exec cat'
wait_for 'Quorl Ver-5'
keys q
keys w
wait_for '^Press any key to continue'
[[ $(wc -l <log) == 1 && $(wc -c <log) == 32 ]] || fail "log: $(cat -v log)"
[[ $(head -c 11 log) == "System On  " ]] || fail "log: $(cat -v log)"
keys n
wait_status 0
# The screen cleared, and at its top, where the cursor was left, the one line that says the run
# found no quorl.dat where it looked and so used the built-in keys (wrapped rows joined); all
# else is blank (once tmux has read the last bytes).
NOTE="quorl: no quorl.dat in $(pwd -P): the built-in settings were used, unlock keys q then w (quorl -C DIR uses the settings kept in DIR)"
joined() { tm capture-pane -p -J -t "$PANE" | sed 's/ *$//'; }
only_the_note() { [[ $(joined | head -1) == "$NOTE" && -z $(joined | tail -n +2 | tr -d ' \n') ]]; }
wait_until "a cleared screen below the line on the settings" only_the_note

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
