#!/usr/bin/env bash
# End to end in tmux: the sound card plays in a child process, so the lock never maps the sound
# library; the child killed by a fault, or stopped, costs the sound only: the alarm stands, keys
# stay held (q w and a shell command typed afterwards do nothing), and the child dies with the
# lock. A stack limit of 20 KiB, hard or soft, leaves the lock and its alarm whole. ALSA reads
# the user's ~/.asoundrc, which here makes its default device a WAV file, as there is no card.
source "$(dirname "$0")/hardening_lib.sh"

mkdir home
cat >home/.asoundrc <<RC
pcm.!default { type file; slave.pcm "null"; file "$WORK/sound.wav"; format "wav" }
RC

# The sound child of the lock: its one child.
sound_child() {
    awk '{ print $1 }' "/proc/$1/task/$1/children" 2>/dev/null
}
maps_sound_library() { grep -q 'libasound\.so' "/proc/$1/maps"; }
sound_recorded() { [[ $(stat -c %s "$WORK/sound.wav" 2>/dev/null || echo 0) -gt 48000 ]]; }

# The alarm with the sound playing in its child; sets PID and CHILD.
alarm_with_sound() {
    rm -f "$WORK/sound.wav"
    start_quorl "$1" 80 25 "export HOME='$WORK/home'" "exec bash --norc --noprofile -i"
    wait_default_lock
    PID=$(quorl_pid)
    keys x x x
    wait_for 'SAFETY ON'
    wait_until "the sound child" test -n "$(sound_child "$PID")"
    CHILD=$(sound_child "$PID")
    wait_until "the tune in the sound file" sound_recorded
    maps_sound_library "$PID" && fail "the lock mapped the sound library"
    maps_sound_library "$CHILD" || fail "the sound child did not map the sound library"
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
    kill -KILL "$PID"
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

# The child dies with the lock, also when the lock is killed with SIGKILL.
alarm_with_sound child_orphaned
kill -KILL "$PID"
gone_within "$PID" 2
gone_within "$CHILD" 2
tm kill-session -t "$PANE"
echo "ok: the sound child dies with the lock"

# A stack limit of 20 KiB: hard (the program runs on a stack of its own) or soft only (raised
# at the start). AddressSanitizer's own start needs more than that.
if ldd "$BIN" 2>/dev/null | grep -q libasan; then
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
