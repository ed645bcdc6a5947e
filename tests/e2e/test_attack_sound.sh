#!/usr/bin/env bash
# End to end in tmux: the sound card plays in a child process, so the lock never maps the sound
# library; the child killed by a fault, or stopped, costs the sound only: the alarm stands, keys
# stay held (q w and a shell command typed afterwards do nothing), and the child dies with the
# lock; the page the lock shares with its guard is not the child's, also for an alarm raised at
# the start, whose guard is split off from the process the shell started. A stack limit of
# 20 KiB, hard or soft, leaves the lock and its alarm whole. ALSA reads the user's ~/.asoundrc,
# which here makes its default device a WAV file, as there is no card.
source "$(dirname "$0")/hardening_lib.sh"

mkdir home
cat >home/.asoundrc <<RC
pcm.!default { type file; slave.pcm "null"; file "$WORK/sound.wav"; format "wav" }
RC

maps_sound_library() { grep -q 'libasound\.so' "/proc/$1/maps" 2>/dev/null; }
# The sound child: among the program's descendants, the one that maps the sound library (the
# lock never does). Its parent is the lock, whichever process the pane's shell started.
sound_child() { first_descendant maps_sound_library "$(cat /proc/"$1"/task/*/children 2>/dev/null)"; }
parent_of() { awk '{ print $4 }' "/proc/$1/stat"; }
sound_recorded() { [[ $(stat -c %s "$WORK/sound.wav" 2>/dev/null || echo 0) -gt 48000 ]]; }

# The alarm with the sound playing in its child; sets PID, CHILD and LOCK (the child's parent).
# Raised by three wrong keys, or with AT_START=1 by the quorl.dat in place (timer 0, on).
alarm_with_sound() {
    rm -f "$WORK/sound.wav"
    start_quorl "$1" 80 25 "export HOME='$WORK/home'" "exec bash --norc --noprofile -i"
    if [[ -z ${AT_START:-} ]]; then
        wait_default_lock
        PID=$(quorl_pid)
        keys x x x
    else
        PID=$(quorl_pid)
    fi
    wait_for 'SAFETY ON'
    wait_until "the sound child" test -n "$(sound_child "$PID")"
    CHILD=$(sound_child "$PID")
    LOCK=$(parent_of "$CHILD")
    wait_until "the tune in the sound file" sound_recorded
    maps_sound_library "$PID" && fail "the program mapped the sound library"
    maps_sound_library "$LOCK" && fail "the lock mapped the sound library"
    # The page through which the lock tells its guard whether it is unlocked: the lock's, never
    # the sound child's (a memory file, or where the kernel makes none a shared mapping of
    # nothing, which shows as /dev/zero).
    local page='/memfd:quorl-page|/dev/zero'
    grep -Eq "$page" "/proc/$LOCK/maps" || fail "the lock has no page shared with its guard"
    ! grep -Eq "$page" "/proc/$CHILD/maps" || fail "the sound child maps the guard's page"
    ! grep -q 'memfd:quorl-page' <<<"$(ls -l "/proc/$CHILD/fd" "/proc/$LOCK/fd")" ||
        fail "the lock or the sound child holds the page's file"
    return 0
}

# The alarm stands and holds the keyboard: the unlock keys and a command typed into the pane
# do nothing while it runs, nor in the shell once it has been killed from outside.
alarm_holds() {
    local what=$1
    running "$PID" || fail "$what: the lock is not running: $(cat "/proc/$PID/stat" 2>/dev/null)"
    keys q w
    keys -l 'touch injected.txt'
    keys Enter
    never_shows 'Press any key to continue' 1
    wait_for 'SAFETY ON'
    running "$PID" || fail "$what: the lock ended"
    kill -KILL "$(guard_pid)"
    gone_within "$PID" 2
    keys -l 'echo "AFTER-$((6 * 7))"'
    keys Enter
    wait_for 'AFTER-42'
    [[ ! -e injected.txt ]] || fail "$what: a command typed during the alarm ran in the shell"
    tm kill-session -t "$PANE"
    echo "ok: $what"
}

# Killed with SIGSEGV, or stopped: the lock ends and reaps the child at the next tune.
for sig in SEGV STOP; do
    alarm_with_sound "child_$sig"
    kill "-$sig" "$CHILD"
    gone_within "$CHILD" 5
    alarm_holds "the sound child sent SIG$sig"
done

# The alarm at the start, the first frame already the alarm's: the guard is split off from the
# process the shell started at that frame, before the tune's child, which is the lock's and
# has no page.
settings_file "AT THE START" "RAISED AT THE START" on 0 >quorl.dat
AT_START=1 alarm_with_sound alarm_at_start
[[ $LOCK == "$PID" ]] || fail "the sound child's parent $LOCK is not the lock $PID"
alarm_holds "the alarm raised at the start"
rm quorl.dat

# The child dies with the lock, also when the lock is killed with SIGKILL (which its guard then
# starts again, with a sound child of its own): a child that reads
# ends at its socket's end, one that is stopped (or stuck in a driver) reads nothing and must
# be killed by its death signal. The lock is killed at once after the child's stop, so that
# it cannot end the stopped child itself at its next tune (it looks at each tune's start; a
# stopped lock cannot stand in, as the pane's shell would continue it).
for how in reading stopped; do
    alarm_with_sound "child_orphaned_$how"
    if [[ $how == stopped ]]; then
        kill -STOP "$CHILD" && kill -KILL "$LOCK"
    else
        kill -KILL "$LOCK"
    fi
    gone_within "$LOCK" 2
    gone_within "$CHILD" 2
    tm kill-session -t "$PANE"
    echo "ok: the sound child ($how) dies with the lock"
done

# A stack limit of 20 KiB: hard (the program runs on a stack of its own) or soft only (raised
# at the start). AddressSanitizer's own start needs more than that.
if grep -q libasan <<<"$(ldd "$BIN" 2>/dev/null)"; then
    skip_check "stack limits under AddressSanitizer"
else
    # Set for the program alone: the shell behind it could not run under such a limit.
    # The soft limit is raised to 8 MiB where the hard one allows.
    for limits in "20480:20480 20480 20480" "20480: 8388608 unlimited"; do
        read -r limit soft hard <<<"$limits"
        RUN_AS="prlimit --stack=$limit --"
        alarm_with_sound stack_limit
        grep -Eq "^Max stack size +$soft +$hard +bytes" "/proc/$PID/limits" ||
            fail "stack limits $(grep 'Max stack' "/proc/$PID/limits"), not $soft $hard"
        alarm_holds "a stack limit of $limit (soft:hard)"
    done
fi
