#!/usr/bin/env bash
# End to end in tmux: the guard while it waits is the binary's small program, run from a memory
# file, and it holds as the guard of the binary did. Its descriptors are the terminal, the page
# and the binary's own file, none of which the lock has (but its mapping of the page). A page
# full of garbage when the lock dies is a locked page, and makes it stricter only: the alarm
# comes, a typed command never runs. The binary replaced on disk while locked: the lock started
# again is the same binary, from the file opened at the start, and the replacement never runs.
# Where the page cannot be a memory file (a file size limit below a page) the guard waits as the
# binary itself, and starts the lock again all the same. A parent that leaves SIGCHLD ignored
# changes nothing: the restart and the unlock end as they would. Under a filter that refuses
# execveat the guard waits as the binary, and holds the terminal after the lock dies.
source "$(dirname "$0")/hardening_lib.sh"

# The guard, once it waits as the small program.
waiting_guard() {
    local guard
    guard=$(guard_pid)
    wait_until "the guard waiting as its small program" \
        eval '[[ $(readlink "/proc/$guard/exe") == "$WAITING_GUARD" ]]'
    echo "$guard"
}
# The descriptors of PID, one target a line.
fds_of() { for fd in /proc/"$1"/fd/*; do readlink "$fd"; done | sort; }
# After the run: the shell runs what is typed now, and ran nothing typed at the lock. The prompt
# is looked for after a run that ended (not after a guard killed, which clears nothing).
shell_clean() {
    [[ ${2:-} == killed ]] || wait_for '^bash-[0-9.]+[#$]'
    keys -l 'echo "AFTER-$((6 * 7))"'
    keys Enter
    wait_for 'AFTER-42'
    [[ ! -e pwned ]] || fail "$1: a command typed at the lock ran in the shell"
}
RESTARTED='quorl: the lock was restarted once after its process died while locked (the last time killed by SIGKILL (Killed))'

# The descriptors on each side of the exec.
rm -f pwned
start_quorl fds 80 25 '' 'exec bash --norc --noprofile -i'
wait_default_lock
guard=$(waiting_guard) pid=$(quorl_pid)
# The first lock and one started again, forked off the binary that the waiting guard started
# again with the descriptors it keeps.
for round in first again; do
    guard_fds=$(fds_of "$guard") lock_fds=$(fds_of "$pid")
    grep -q '^/memfd:quorl-page' <<<"$guard_fds" || fail "$round: the guard has no page: $guard_fds"
    grep -qx -- "$BIN" <<<"$guard_fds" || fail "$round: the guard has not the binary's file: $guard_fds"
    grep -q 'memfd:quorl-guard' <<<"$guard_fds" && fail "$round: the guard kept its image open: $guard_fds"
    (($(wc -l <<<"$guard_fds") <= 6)) || fail "$round: the guard holds more than it needs: $guard_fds"
    grep -Eq "memfd:|^$BIN\$" <<<"$lock_fds" && fail "$round: the lock holds the guard's descriptors: $lock_fds"
    grep -q '/memfd:quorl-page' "/proc/$pid/maps" || fail "$round: the lock does not map the page"
    [[ $round == again ]] && break
    kill -KILL "$pid"
    pid=$(next_lock "$guard" "$pid")
    guard=$(waiting_guard)
done
unlock_and_end
shell_clean fds
tm kill-session -t "$PANE"
echo "ok: the guard waits as its small program, with the terminal, the page and the binary only"

# Garbage in the page, through the guard's own descriptor of it (every byte 0xff: an alarm word
# that is not 0, a count that is no count, an end that is no number): the lock's death is a
# death while locked, and what the page says makes it stricter only: the alarm, which q w do
# not end. Killed from outside, the guard leaves a shell that ran nothing typed.
start_quorl garbage 80 25 '' 'exec bash --norc --noprofile -i'
wait_default_lock
guard=$(waiting_guard) pid=$(quorl_pid)
page=$(for fd in /proc/"$guard"/fd/*; do [[ $(readlink "$fd") != /memfd:quorl-page* ]] || echo "$fd"; done)
[[ -n $page ]] || fail "no page among the guard's descriptors"
head -c 4096 /dev/zero | tr '\0' '\377' | dd of="$page" conv=notrunc status=none
kill -KILL "$pid"
pid=$(next_lock "$guard" "$pid")
wait_for 'SAFETY ON'
keys q w
keys -l 'id > pwned'
keys Enter
never_shows 'Press any key to continue' "$pid"
shows 'SAFETY ON' || fail "garbage: the alarm ended"
kill -KILL "$guard"
gone_within "$pid" 5  # keys typed before the lock is gone with its guard are its own
shell_clean garbage killed
tm kill-session -t "$PANE"
echo "ok: a page of garbage is a locked page, and a stricter one: the alarm, q w do nothing"

# The binary replaced on disk while locked, by a program that would hand over the terminal.
mkdir -p own
cp "$BIN" own/quorl
ORIGINAL=$BIN
BIN=$(realpath own/quorl)
start_quorl replaced 80 25 '' 'exec bash --norc --noprofile -i'
wait_default_lock
guard=$(waiting_guard) pid=$(quorl_pid)
printf '#!/bin/sh\ntouch "%s/pwned"\nexit 0\n' "$WORK" >own/quorl.new
chmod 755 own/quorl.new
mv own/quorl.new own/quorl
inode=$(stat -L -c %i "/proc/$pid/exe")
BIN="$BIN (deleted)"  # as /proc names the binary that was replaced
kill -KILL "$pid"
pid=$(next_lock "$guard" "$pid")
[[ $(stat -L -c %i "/proc/$pid/exe") == "$inode" ]] || fail "the lock started again is another binary"
wait_default_lock
[[ ! -e pwned ]] || fail "the replacement ran"
keys q w
wait_for 'Press any key to continue'
keys n
wait_status 0
shell_clean replaced
tm kill-session -t "$PANE"
BIN=$ORIGINAL
echo "ok: the binary replaced on disk: the lock started again is the one that was started"

# No memory file for the page: the guard waits as the binary, and starts the lock again.
start_quorl fsize 80 25 'ulimit -f 1' 'exec bash --norc --noprofile -i'
wait_default_lock
guard=$(guard_pid) pid=$(quorl_pid)
[[ $(readlink "/proc/$guard/exe") == "$BIN" ]] || fail "the guard left the binary without its page"
kill -KILL "$pid"
pid=$(next_lock "$guard" "$pid")
wait_default_lock
keys q w
wait_for 'Press any key to continue'
keys n
wait_status 0
shell_clean fsize
tm kill-session -t "$PANE"
echo "ok: under a file size limit the guard waits as the binary and starts the lock again"

# Started by a parent that left SIGCHLD ignored, which exec carries over: the guard's wait still
# learns how the lock ended. (Ignored, the kernel reaps the lock itself and the wait finds no
# child: an unlocked run ended with status 137, as if the lock had been killed.)
RUN_AS="perl -e '\$SIG{CHLD} = q(IGNORE); exec @ARGV' --"
start_quorl chld_ignored 80 25 '' 'exec bash --norc --noprofile -i'
wait_default_lock
guard=$(waiting_guard) pid=$(quorl_pid)
kill -KILL "$pid"
pid=$(next_lock "$guard" "$pid")
unlock_and_end
shell_clean chld_ignored
tm kill-session -t "$PANE"
start_quorl chld_ignored_plain 80 25 '' 'exec bash --norc --noprofile -i'
unlock_and_end
shell_clean chld_ignored_plain
tm kill-session -t "$PANE"
RUN_AS=
echo "ok: with SIGCHLD ignored by the parent, a restart and an unlock end with status 0"

# The waiting program refused by a filter on execveat (seccomp, as a sandbox may set one): the
# guard split off at the first frame waits as the binary instead. An unlocked run ends as
# always; a lock killed while locked cannot be started again (that is an execveat too), so the
# guard keeps the terminal raw and drops what is typed, trying again each second, until it is
# killed from outside.
RUN_AS="perl '$E2E_DIR/no_execveat.pl'"
start_quorl no_execveat 80 25 '' 'exec bash --norc --noprofile -i'
wait_default_lock
guard=$(guard_pid) pid=$(quorl_pid)
[[ $(readlink "/proc/$guard/exe") == "$BIN" ]] || fail "no_execveat: the guard left the binary"
unlock_and_end
shell_clean no_execveat
tm kill-session -t "$PANE"
rm -f pwned
start_quorl no_execveat_killed 80 25 '' 'exec bash --norc --noprofile -i'
wait_default_lock
guard=$(guard_pid) pid=$(quorl_pid)
kill -KILL "$pid"
gone_within "$pid" 5
keys -l 'id > pwned'
keys Enter
sleep 2.5  # two tries to start the program again, each refused
running "$guard" || fail "no_execveat: the guard ended while locked"
[[ -z $(program_child "$guard") ]] || fail "no_execveat: a lock was started after all"
kill -KILL "$guard"
shell_clean no_execveat_killed killed
tm kill-session -t "$PANE"
RUN_AS=
echo "ok: execveat refused: the guard waits as the binary, and holds the terminal after a death"
