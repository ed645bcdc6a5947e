#!/usr/bin/env bash
# End to end in tmux: a start that cannot hold the keyboard is refused before the terminal is
# touched, with one line on standard error and status 1 that names what it found: a background
# job (&, nohup), a new session without a controlling terminal (setsid, setsid -w, as su -c
# makes), too few descriptors (ulimit -n 4 to 7) or too little memory (ulimit -v). The screen,
# the modes and the mode of the terminal stay as they were and no file is made; exec from the
# shell and enough descriptors lock.
source "$(dirname "$0")/hardening_lib.sh"

# Runs FORM (a shell line that starts the program with 2>err and leaves its status in st) in a
# shell with job control, after a marker, and checks the refusal.
refused() {
    local name=$1 form=$2 reason=$3 tty
    rm -f st err modes.*
    PANE=$name
    start 100 25 "set -m; echo MARK-$name; stty -g >modes.before; $form; stty -g >modes.after; exec cat"
    wait_until "the end of the run ($name)" test -s st
    wait_until "the modes after the run ($name)" test -s modes.after
    [[ $(cat st) == 1 ]] || fail "$name: exit status $(cat st), stderr: $(cat err)"
    [[ $(grep -c '^quorl' err) == 1 ]] || fail "$name: stderr: $(cat err)"
    grep -q "$reason" err || fail "$name: stderr does not say '$reason': $(cat err)"
    shows "^MARK-$name\$" || fail "$name: the screen was cleared"
    cmp -s modes.before modes.after || fail "$name: the modes changed"
    [[ $(info '#{history_size}') == 0 ]] || fail "$name: scrollback holds lines"
    for f in quorl.dat log log.alm; do [[ ! -e $f ]] || fail "$name: $f touched"; done
    echo "ok: $name refused: $(grep '^quorl' err)"
    tm kill-session -t "$PANE"
}

Q="'$BIN'"
refused background "$Q 2>err & wait \$!; echo \$? >st" "is not the terminal's foreground group"
refused nohup "nohup $Q 2>err & wait \$!; echo \$? >st" "is not the terminal's foreground group"
refused setsid_wait "setsid -w $Q 2>err; echo \$? >st" "this process has no controlling terminal"
refused setsid "setsid sh -c \"$Q 2>err; echo \\\$? >st\"; while [ ! -s st ]; do sleep 0.05; done" \
    "this process has no controlling terminal"
for n in 4 5 6 7; do
    refused "files_$n" "(ulimit -n $n; exec $Q) 2>err; echo \$? >st" "file descriptors"
done
# A sanitizer's runtime reserves terabytes of address space before main: no ulimit -v for it.
# The list is read whole first: grep -q stops at the match, and ldd's write after it would end
# in SIGPIPE, which pipefail turns into "no sanitizer".
if grep -q 'libasan' <<<"$(ldd "$BIN")"; then
    skip_check "ulimit -v: a build with AddressSanitizer cannot start under it"
else
    refused memory "(ulimit -v 6000; exec $Q) 2>err; echo \$? >st" "memory to lock: .*ulimit -v 6000,"
fi

# Enough descriptors for the whole run: the lock, and the unlock record written.
start_quorl descriptors 80 25 "ulimit -n 14"
unlock_and_end
[[ -s log ]] || fail "no unlock record with ulimit -n 14"
rm -f log

# exec from the shell: the program is the session's leader and its foreground group.
PANE=exec
start 80 25 "exec $Q"
wait_default_lock
keys q w
wait_for 'Press any key to continue'
echo "ok: ulimit -n 14 and exec lock"
