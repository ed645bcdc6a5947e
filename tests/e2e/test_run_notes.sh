#!/usr/bin/env bash
# End to end in tmux: the lines a run leaves on standard error stand on the terminal below its
# last screen, once the terminal is restored: a damaged quorl.dat named with its directory (here
# reached through a relative -C), a run without quorl.dat that then fell back over an empty
# First Letter (two lines, in that order), a background colour the editor takes but the screen
# cannot show (named, with its range), wrong keys typed before the unlock (counted), and a start
# directory whose name holds control sequences, which reach the terminal only as question marks.
source "$(dirname "$0")/hardening_lib.sh"

DEFAULTS_USED=': the defaults were used, unlock keys q then w'
# Runs the program with the given arguments in directory $2 of a new pane $1, its standard error
# on the pane; the pane stays open after the run (a pane's death makes tmux scroll a row).
run_in() {
    PANE=$1
    local dir=$2
    shift 2
    rm -f "$WORK/status.$PANE"
    start 80 25 "set -m; cd '$dir' && '$BIN' $*; echo \$? >'$WORK/status.$PANE'; exec cat"
}
# The pane's rows with wrapped ones joined and trailing blanks dropped.
joined() { tm capture-pane -p -J -t "$PANE" | sed 's/ *$//'; }
# The pane shows exactly these lines at its top, and nothing else.
shows_only() {
    local want
    want=$(printf '%s\n' "$@")
    [[ $(joined | head -n $#) == "$want" && -z $(joined | tail -n +$(($# + 1)) | tr -d ' \n') ]]
}
expect_lines() {
    shows_only "$@" || wait_until "the lines after the run: $*" shows_only "$@"
}

# Twenty-one records: damaged. Started with a relative -C, the line names the full path.
mkdir -p damaged/inner
{ settings_file 'STORED LINE ONE'; printf 'extra\r\n'; } >damaged/inner/quorl.dat
run_in damaged "$WORK/damaged" -C inner
unlock_and_end
expect_lines "quorl: the settings in $(cd damaged/inner && pwd -P)/quorl.dat could not be used: more than twenty records$DEFAULTS_USED"
echo "ok: a damaged quorl.dat"

# No quorl.dat, then an empty First Letter in the editor: both lines, in the order they came.
mkdir fresh
run_in fresh "$WORK/fresh"
wait_default_lock
open_editor
tm send-keys -t "$PANE" -l 12; keys Enter
wait_for '^Please enter First Letter \?'
keys Enter
unlock_and_end
expect_lines \
    "quorl: no quorl.dat in $(cd fresh && pwd -P): the built-in settings were used, unlock keys q then w (quorl -C DIR uses the settings kept in DIR)" \
    "quorl: no first letter was given$DEFAULTS_USED"
[[ ! -e fresh/quorl.dat ]] || fail "quorl.dat was written"
echo "ok: no quorl.dat, then an empty First Letter"

# Background 20: below 32, so the dialogue takes it; the preview cannot show it and falls back.
mkdir colour
settings_file 'STORED LINE ONE' >colour/quorl.dat
run_in colour "$WORK/colour"
wait_for 'STORED LINE ONE'
open_editor
tm send-keys -t "$PANE" -l 16; keys Enter
wait_for '^Please enter Background Colour \?'
tm send-keys -t "$PANE" -l 20; keys Enter
unlock_and_end
expect_lines "quorl: the background colour 20 cannot be shown (a background is 0 to 15)$DEFAULTS_USED"
grep -q 'STORED LINE ONE' colour/quorl.dat || fail "quorl.dat was changed"
echo "ok: a background colour that cannot be shown"

# Two wrong keys before the unlock, the third would raise the alarm: the owner is told.
mkdir tried
settings_file 'STORED LINE ONE' >tried/quorl.dat
run_in tried "$WORK/tried"
wait_for 'STORED LINE ONE'
keys x q w
wait_for 'Press any key to continue'
keys n
wait_status 0
expect_lines "quorl: 2 wrong keys were typed at the lock before it was unlocked (the third raises the alarm)"
echo "ok: wrong keys before the unlock"

# A directory named with a title-setting OSC string and a colour: shown as text, the pane's
# title and colours untouched.
hostile=$'title\e]2;OWNED\a\e[31mred'
mkdir "$hostile"
run_in hostile "$WORK/$hostile"
unlock_and_end
expect_lines "quorl: no quorl.dat in $(pwd -P)/title?]2;OWNED??[31mred: the built-in settings were used, unlock keys q then w (quorl -C DIR uses the settings kept in DIR)"
[[ $(info '#{pane_title}') != *OWNED* ]] || fail "the directory's name set the title"
grep -q $'\e\\[31m' <<<"$(tm capture-pane -p -e -t "$PANE")" && fail "the directory's name set a colour"
echo "ok: a directory named with control sequences"
