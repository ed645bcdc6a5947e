#!/usr/bin/env bash
# End to end in tmux: any terminal size and any locale lock. 80x24 in the C locale shows the
# console from its top left without row 25, drawn in UTF-8, and after the run one line on
# standard error names the variable that chose the locale; 70x20 shows its top left corner and
# the whole console once the terminal is 80x25 again.
source "$(dirname "$0")/hardening_lib.sh"

TOP='^╔═+╦═+╦═+╗$'
BOTTOM='^╚═{77}╝$'

# 80x24, LC_ALL=C: locked, the rows in their places, and the note after the unlock.
PANE=c_locale
start 80 24 "LC_ALL=C LANG=C '$BIN' 2>err; echo \$? >status; exec cat"
wait_default_lock
[[ $(screen | head -1) =~ $TOP ]] || fail "row 1 is not the console's first: $(screen | head -1)"
[[ $(screen | sed -n 23p) =~ $BOTTOM ]] || fail "row 23 is not the console's bottom border"
keys q w
wait_for 'Press any key to continue'
keys n
wait_until "the end of the run" test -s status
[[ $(cat status) == 0 ]] || fail "exit status $(cat status)"
# Besides the line that says no quorl.dat was found here, which comes first.
NO_SETTINGS="quorl: no quorl.dat in $(pwd -P): "
[[ $(head -1 err) == "$NO_SETTINGS"* ]] || fail "stderr: $(cat err)"
sed -i 1d err
[[ $(wc -l <err) == 1 ]] || fail "stderr: $(cat err)"
grep -q "LC_ALL names 'C'.*UTF-8" err || fail "the note does not name LC_ALL: $(cat err)"
echo "ok: 80x24 in the C locale locked; $(cat err)"

# A UTF-8 locale chosen by LC_CTYPE below an empty LC_ALL: no note on the locale.
rm -f status err
PANE=ctype
start 80 25 "LC_ALL= LC_CTYPE=C.UTF-8 LANG=C '$BIN' 2>err; echo \$? >status; exec cat"
wait_default_lock
keys q w
wait_for 'Press any key to continue'
keys n
wait_until "the end of the run" test -s status
[[ $(cat err) == "$NO_SETTINGS"* && $(wc -l <err) == 1 ]] || fail "a note with LC_CTYPE=C.UTF-8: $(cat err)"

# 70x20: the top left part, then the whole console once there is room.
start_quorl small 70 20
wait_for 'Quorl Ver-5'
[[ $(screen | head -1) == ╔═* ]] || fail "row 1 at 70x20: $(screen | head -1)"
[[ $(screen | sed -n 6p) == *'Unlock: press q and then pre'* ]] || fail "the hint is not where it was"
tm resize-window -t "$PANE" -x 80 -y 25
wait_until "the bottom border at 80x25" eval '[[ $(screen | sed -n 23p) =~ $BOTTOM ]]'
wait_default_lock
[[ $(info '#{history_size}') == 0 ]] || fail "scrollback holds lines"
keys q w
wait_for 'Press any key to continue'
keys n
wait_status 0
echo "ok: 70x20 locked, whole at 80x25"
