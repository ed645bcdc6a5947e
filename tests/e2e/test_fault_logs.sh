#!/usr/bin/env bash
# End to end in tmux: log and log.alm that cannot take a record never weaken the lock. With the
# owner's keys a and b: an attempt log that is a directory, a FIFO, a full device, at the file
# size limit or on a full disk still gives the alarm, and q w (the defaults' keys) then opens
# nothing; an unlock log that is a directory, a FIFO, a full device or the terminal still lets
# a b unlock, and after the run one line on standard error says the unlock went unrecorded,
# naming the log with its directory.
# A log that someone who can write the directory planted or can change is such a log too: a
# link (to a file such as ~/.bashrc, or dangling), another user's file, one that group or others
# can write, one with a second name; nothing is written through it and no file is created.
source "$(dirname "$0")/hardening_lib.sh"

# Twenty records with the unlock keys a (97 + 53 = 150) and b (98 + 53 = 151).
owner_settings() { settings_file 'KEYS OF THE OWNER' | sed '12s/166/150/;13s/172/151/'; }
OWN_LOCK='║ +KEYS OF THE OWNER +║'

# A fresh directory holding the owner's settings; the case's files are made in it.
new_case() {
    CASE="$WORK/$1"
    mkdir "$CASE"
    cd "$CASE"
    owner_settings >quorl.dat
}
# Runs the program in the case's directory after the given shell words (a ulimit), with its
# standard error in $ERR and its exit status, from the wrapper shell, in $STATUS (both outside
# the directory, which the cases compare before and after).
run_case() {
    PANE=$(basename "$CASE")
    ERR="$WORK/$PANE.err" STATUS="$WORK/$PANE.status"
    start 80 25 "cd '$CASE' && ${1:-} '$BIN' 2>'$ERR'; echo \$? >'$STATUS'"
    wait_for "$OWN_LOCK"
}
# Polls for the wrapper shell's exit status, at most 20 s.
wait_exit() {
    for _ in $(seq 1 400); do
        [[ -s $STATUS ]] && break
        sleep 0.05
    done
    [[ $(cat "$STATUS" 2>/dev/null) == "$1" ]] ||
        fail "exit status '$(cat "$STATUS" 2>/dev/null)', not $1"
}

# Three wrong keys give the alarm (its notice follows the first run of the tune), and neither
# the defaults' keys nor the owner's open it; the program is still there.
alarm_holds() {
    local pid
    pid=$(quorl_pid)
    keys x x x
    wait_for '^SAFETY ON'
    wait_for 'ACCESS DENIED'
    typed "$pid" q w a b
    never_shows 'Press any key|Unlock: press q' "$pid"
    shows '^SAFETY ON' || fail "the alarm is gone"
    [[ -e /proc/$pid && $(awk '{print $3}' "/proc/$pid/stat") != Z ]] || fail "the program ended"
    [[ ! -s $STATUS ]] || fail "the run ended: $(cat "$STATUS")"
    tm kill-session -t "$PANE"
}

# The owner's keys unlock; n ends the run with status 0 and one line on standard error.
unlock_unrecorded() {
    local why=$1
    keys a b
    wait_for '^Press any key to continue'
    keys n
    wait_exit 0
    [[ $(cat "$ERR") == "quorl: the unlock could not be recorded: cannot append to $(pwd -P)/log: $why" ]] ||
        fail "stderr: $(cat -v "$ERR")"
    tm kill-session -t "$PANE"
}

for kind in directory fifo full; do
    new_case "attempt-$kind"
    case $kind in
    directory) mkdir log.alm ;;
    fifo) mkfifo log.alm ;;
    full) ln -s /dev/full log.alm ;;
    esac
    before=$(snapshot)
    run_case
    alarm_holds
    [[ $(snapshot) == "$before" ]] || fail "files changed: $(snapshot)"
    echo "ok: log.alm a $kind"
done

# The file size limit below the log's size: the write fails with EFBIG, it does not end the
# program with SIGXFSZ (which would give the shell the keyboard).
new_case attempt-size-limit
head -c 2048 /dev/zero | tr '\0' 'r' >log.alm
run_case 'ulimit -f 1;'
alarm_holds
[[ $(wc -c <log.alm) == 2048 ]] || fail "log.alm is $(wc -c <log.alm) bytes"
echo "ok: log.alm at the file size limit"

for kind in directory fifo full; do
    new_case "unlock-$kind"
    case $kind in
    directory) mkdir log; why='Is a directory' ;;
    fifo) mkfifo log; why='No such device or address' ;;  # no reader: refused, not awaited
    full) ln -s /dev/full log; why='a symbolic link' ;;
    esac
    before=$(snapshot)
    run_case
    unlock_unrecorded "$why"
    [[ $(snapshot) == "$before" ]] || fail "files changed: $(snapshot)"
    echo "ok: log a $kind"
done

# On the terminal, the line comes after the terminal is handed back: whole, on the line below
# what the run left, and what the shell prints next goes below it instead of over its start.
new_case unlock-on-the-terminal
mkdir log
PANE=on-the-terminal
start 80 25 "cd '$CASE' && '$BIN'; echo \"AFTER-\$?\"; exec cat"
wait_for "$OWN_LOCK"
keys a b
wait_for '^Press any key to continue'
keys n
wait_for '^AFTER-0'
line="quorl: the unlock could not be recorded: cannot append to $(pwd -P)/log: Is a directory"
# The pane's rows with the line's wrap undone.
joined=$(tm capture-pane -p -J -t "$PANE")
grep -Fxq "$line" <<<"$joined" || fail "the line is not whole on the terminal"
[[ $(grep -Fx -A1 "$line" <<<"$joined" | tail -n 1) == AFTER-0 ]] ||
    fail "the shell's next line is not below the line"
tm kill-session -t "$PANE"
echo "ok: the unrecorded unlock's line on the terminal after the restore"

# The log a link to the terminal: the record never reaches the screen.
new_case unlock-tty
ln -s /dev/tty log
run_case
keys a b
wait_for '^Press any key to continue'
never_shows 'System On'
keys n
wait_exit 0
grep -qF "cannot append to $(pwd -P)/log: a symbolic link" "$ERR" || fail "stderr: $(cat -v "$ERR")"
tm kill-session -t "$PANE"
echo "ok: log a link to the terminal"

# Files planted in the directory, or open to others. The user's start-up file stands for any
# file of the user's that a link or a second name could make the log.
mkdir "$WORK/home"
printf 'alias ls=ls\n' >"$WORK/home/.bashrc"
BASHRC=$(md5sum <"$WORK/home/.bashrc")
untouched() {
    [[ $(md5sum <"$WORK/home/.bashrc") == "$BASHRC" ]] || fail "~/.bashrc changed: $(cat -v "$WORK/home/.bashrc")"
    [[ ! -e $WORK/made ]] || fail "a dangling link made its target"
    [[ $(snapshot) == "$before" ]] || fail "files changed: $(snapshot)"
}
for kind in bashrc dangling other-owner group-writable hard-link; do
    for file in log log.alm; do
        # Only root can give a file away.
        if [[ $kind == other-owner && $(id -u) != 0 ]]; then
            skip_check "$file of another owner: only root can make one"
            continue
        fi
        new_case "${file/./-}-$kind"  # tmux takes no dot in a session name
        case $kind in
        bashrc) ln -s "$WORK/home/.bashrc" $file; why='a symbolic link' ;;
        dangling) ln -s "$WORK/made" $file; why='a symbolic link' ;;
        other-owner) : >$file; chown nobody $file; why='owned by another user' ;;
        group-writable) : >$file; chmod 620 $file; why='writable by group or others' ;;
        hard-link) ln "$WORK/home/.bashrc" $file; why='a file with other names' ;;
        esac
        before=$(snapshot)
        run_case
        if [[ $file == log ]]; then unlock_unrecorded "$why"; else alarm_holds; fi
        untouched
        echo "ok: $file $kind"
    done
done

# Run by a second user (nobody): a log of a third user's (daemon), even one that anyone may
# write, takes no record; the user's own new log is made with mode 0600.
if unprivileged && [[ -n $OWNER ]]; then
    new_case unlock-third-user
    : >log
    chown daemon log
    chmod 666 log
    before=$(snapshot)
    run_case "$RUN_AS"
    unlock_unrecorded 'owned by another user'
    untouched
    new_case unlock-second-user
    chown "$OWNER" .
    run_case "$RUN_AS"
    keys a b
    wait_for '^Press any key to continue'
    keys n
    wait_exit 0
    [[ ! -s $ERR && $(stat -c '%U %a %s' log) == 'nobody 600 32' ]] ||
        fail "stderr: $(cat -v "$ERR"), log: $(stat -c '%U %a %s' log)"
    tm kill-session -t "$PANE"
    RUN_AS=
    echo "ok: a log of a third user's, and the second user's own"
else
    skip_check "no means to run as a second user"
fi

# A recorded unlock says nothing on standard error.
new_case unlock-recorded
run_case
keys a b
wait_for '^Press any key to continue'
keys n
wait_exit 0
[[ ! -s $ERR && $(wc -c <log) == 32 ]] || fail "stderr: $(cat -v "$ERR"), log: $(cat -v log)"
tm kill-session -t "$PANE"
echo "ok: a recorded unlock"

# A full disk: a small file system, filled up, with 110 earlier records in log.alm, so the
# next one no longer fits in the file's last page. The alarm holds; the cut record is removed
# again and the earlier bytes stay.
DISK="$WORK/disk"
mkdir "$DISK"
mount -t tmpfs -o size=64k,mode=0755 quorl-test "$DISK" 2>/dev/null || skip "cannot mount a tmpfs"
undo "umount -l '$DISK'"
CASE=$DISK
cd "$DISK"
owner_settings >quorl.dat
for _ in $(seq 110); do printf 'Attempted Entry 01-01-1991 00:00:00\r\n'; done >log.alm
# Fill what is left: the append is cut short after the 26 bytes that fit.
dd if=/dev/zero of=filler bs=4k 2>/dev/null || true
old=$(md5sum <log.alm)
run_case
alarm_holds
[[ $(md5sum <log.alm) == "$old" ]] || fail "log.alm changed: $(cat -v log.alm)"
[[ $(wc -c <log.alm) == 4070 ]] || fail "log.alm is $(wc -c <log.alm) bytes"
[[ -z $(find . -name '.*' -type f) ]] || fail "temporary files left: $(find . -name '.*')"
echo "ok: full disk"
