#!/usr/bin/env bash
# End to end in tmux: while locked the terminal's foreground is the lock's. Started as a
# background job of a shell without job control (sh -c 'quorl & sleep 1', or a subshell's
# background job) from an interactive bash, the start check passes; when that job ends bash takes
# the foreground back, and the lock takes it again at the first key typed at it: a command typed
# at the lock screen never runs. Stopped and continued with bg, the lock takes the foreground
# back at once. A process of another user in the session that takes the
# foreground with tcsetpgrp reads at most the first keys; the lock takes the foreground back
# and the owner's keys unlock.
source "$(dirname "$0")/hardening_lib.sh"

# The terminal's foreground group, and the process group of PID.
foreground_of() { awk '{print $8}' "/proc/$1/stat"; }
group_of() { awk '{print $5}' "/proc/$1/stat"; }
# True when the terminal's foreground is the group of the second process (by default the first's).
holds_foreground() { [[ $(foreground_of "$1") == $(group_of "${2:-$1}") ]]; }
# The one process running the binary, wherever it sits under the pane.
lock_pid() { program_under "$(info '#{pane_pid}')"; }
# A key the lock does not count, whoever reads it, once the terminal holds it no more. Enter:
# a group that left the terminal in canonical mode (bash restores its own modes as it ends)
# gets input only at a line's end, and so does the lock's signal for it.
typed_by_anyone() { keys "$1"; wait_until "the key $1 read" input_drained "$(info '#{pane_tty}')"; }
# The interactive bash under the pane's shell.
bash_under() { cat "/proc/$(info '#{pane_pid}')/task/"*/children | awk '{print $1}'; }

# An interactive bash with job control, not the session's leader: when it ends, the pane stays.
interactive() {
    PANE=$1
    start 80 25 "bash --norc --noprofile -i; exec sleep 1000"
    wait_for '^bash-[0-9.]+[#$]'
}

# START is typed at the bash prompt; the lock it starts must pass the start check. Once its job
# has ended and bash holds the foreground again, a command is typed at the lock screen.
typed_command_never_runs() {
    local name=$1 start=$2 pid shell
    rm -f pwned
    interactive "$name"
    shell=$(bash_under)
    keys -l "$start"
    keys Enter
    wait_default_lock
    pid=$(lock_pid) || fail "$name: no lock running"
    wait_until "$name: bash holding the foreground again" holds_foreground "$pid" "$shell"
    keys -l 'id > pwned'
    keys Enter
    # Whichever came first, bash's read or the lock taking the foreground back, bash reads the
    # terminal no more: its next read fails, and it ends, giving the foreground to the group it
    # found at its start (the pane's shell). Keys the lock does not count wake it, until it has.
    # On today's main bash runs the command instead.
    for _ in $(seq 1 50); do
        [[ -e /proc/$shell && ! -e pwned ]] || break
        typed_by_anyone Enter
    done
    [[ ! -e pwned ]] || fail "$name: the command typed at the lock screen ran"
    [[ ! -e /proc/$shell ]] || fail "$name: bash still reads the terminal"
    # From that group too, the next key takes the foreground back.
    typed_by_anyone Enter
    wait_until "$name: the lock holding the foreground" holds_foreground "$pid"
    wait_settled "$pid"
    [[ ! -e pwned ]] || fail "$name: the command typed at the lock screen ran"
    wait_default_lock
    keys q w
    wait_for 'Press any key to continue'
    keys n
    gone_within "$pid" 5
    [[ ! -e pwned ]] || fail "$name: the command typed at the lock screen ran"
    echo "ok: $name: the lock took the foreground back, the typed command never ran"
    tm kill-session -t "$PANE"
}

Q="'$BIN'"
typed_command_never_runs sh_background "sh -c \"$Q 2>err & sleep 1\""
# The bare (quorl &) races the start check: bash takes the foreground back as soon as the
# subshell ends, mostly before the check, which then refuses. Kept a moment, the subshell lets
# the check pass every time, and what follows is the same.
typed_command_never_runs subshell_background "($Q 2>err & sleep 0.5)"

# Its guard stopped from outside and the job continued in the background, as bg does, the lock
# takes the foreground back from bash at once (at SIGCONT), and bash's next read fails. The job
# is continued from outside too: while the guard is stopped, the lock, which runs on, takes the
# foreground back at the first key typed, so that "bg" typed at bash may never reach it.
interactive stopped_then_bg
shell=$(bash_under)
keys -l "$Q"
keys Enter
wait_default_lock
pid=$(lock_pid)
kill -STOP "$pid"
wait_for 'Stopped'
kill -CONT -- "-$(group_of "$pid")"
wait_until "the lock taking the foreground back after bg" holds_foreground "$pid"
for _ in $(seq 1 50); do
    [[ -e /proc/$shell ]] || break
    typed_by_anyone Enter
done
[[ ! -e /proc/$shell ]] || fail "bg: bash still reads the terminal"
typed_by_anyone Enter
wait_until "the lock holding the foreground" holds_foreground "$pid"
wait_default_lock
keys q w
wait_for 'Press any key to continue'
keys n
gone_within "$pid" 5
echo "ok: stopped, then bg: the lock took the foreground back"
tm kill-session -t "$PANE"

# A helper of another user (nobody, where the test runs as root) started in the background from
# the owner's shell takes the foreground while locked and reads.
helper=$WORK/helper
mkdir -m 777 "$helper"
HELPER_AS=
if [[ $(id -u) == 0 ]] && command -v setpriv >/dev/null; then
    HELPER_AS='setpriv --reuid=nobody --regid=nogroup --clear-groups'
    chmod 755 "$WORK"
    $HELPER_AS test -r "$HERE/take_foreground.pl" || { cp "$HERE/take_foreground.pl" "$WORK/"; HERE=$WORK; }
fi
typed_at_a_shell helper "$HELPER_AS perl '$HERE/take_foreground.pl' '$helper' & $Q"
wait_default_lock
pid=$(lock_pid)
touch "$helper/go"
wait_until "the helper taking the foreground" test -s "$helper/took"
[[ $(foreground_of "$pid") == $(cat "$helper/took") ]] || fail "the helper does not hold the foreground"
# The helper may read the first key (and the next, with a read it had already started), and
# then the terminal refuses its reads.
typed_by_anyone Enter
wait_until "the lock taking the foreground back" holds_foreground "$pid"
typed_by_anyone Enter
wait_until "the terminal refusing the helper's reads" test -s "$helper/ended"
echo "the helper read $(wc -c <"$helper/read") bytes, then: $(cat "$helper/ended")"
wait_default_lock
keys q w
wait_for 'Press any key to continue'
grep -q '[qw]' "$helper/read" && fail "the helper read the unlock keys"
keys n
gone_within "$pid" 5
echo "ok: the lock took the foreground back from a helper${HELPER_AS:+ of another user}; q w unlocked"
