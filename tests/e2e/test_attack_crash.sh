#!/usr/bin/env bash
# End to end in tmux: the lock's process dying while locked, of a real fault (its program counter
# set to 0 through gdb, so the processor raises SIGSEGV) or of SIGKILL (as the out-of-memory
# killer sends), never hands the terminal to the shell behind it. Its guard keeps the terminal
# raw, drops what was typed, and starts the lock again: the lock screen, or the alarm once
# raised, with the wrong keys counted and the countdown's end kept; a lock that dies again is
# started again a second after the start before. q w unlock as before, and after the run one
# line says the lock was restarted and why. A command typed meanwhile never runs.
source "$(dirname "$0")/hardening_lib.sh"

WAYS=(KILL)
if command -v gdb >/dev/null; then
    WAYS+=(fault)
else
    skip_check "gdb is not installed: no real fault is made"
fi

# Ends the lock's process PID the given way.
crash() {
    case $1 in
    KILL) kill -KILL "$2" ;;
    fault) gdb -p "$2" -batch -nx -ex 'set var $pc = 0' -ex detach >/dev/null 2>&1 ||
        fail "gdb could not attach to $2" ;;
    esac
}
# Whether gdb may attach here (root, or ptrace allowed to this user): tried on a lock once.
gdb_attaches() { gdb -p "$1" -batch -nx -ex detach >/dev/null 2>&1; }

started_at() { awk '{print $22}' "/proc/$1/stat"; }  # in clock ticks since boot
raw_modes() {
    local modes
    modes=$(stty -F "$(info '#{pane_tty}')" -a | tr -s ' ;' '\n\n')
    grep -qx -- -icanon <<<"$modes" && grep -qx -- -echo <<<"$modes" && grep -qx -- -isig <<<"$modes"
}
joined() { tm capture-pane -p -J -t "$PANE"; }
# After the run: the line that says how often and why (unless the guard was killed, which says
# nothing), and the shell finding nothing typed.
after_the_run() {
    local what=$1 times=${2:-} why=${3:-}
    if [[ -n $times ]]; then
        wait_for '^bash-[0-9.]+[#$]'
        grep -qF "quorl: the lock was restarted $times after its process died while locked (the last time $why)" <<<"$(joined)" ||
            fail "$what: no line on the restart: $(joined | grep quorl:)"
    fi
    keys -l 'echo "AFTER-$((6 * 7))"'
    keys Enter
    wait_for 'AFTER-42'
    [[ ! -e pwned ]] || fail "$what: a command typed at the lock ran in the shell"
}
why_of() { [[ $1 == KILL ]] && echo 'killed by SIGKILL (Killed)' || echo 'killed by SIGSEGV (Segmentation fault)'; }
CLK_TCK=$(getconf CLK_TCK)

for way in "${WAYS[@]}"; do
    why=$(why_of "$way")

    # On the lock screen: a wrong key, a death, the lock again; a second death at once (SIGKILL
    # both ways, so that no debugger's delay uses up the pause), and the next start comes a
    # second after the one before, the terminal raw meanwhile and the command typed then
    # dropped. q w unlock.
    rm -f pwned log log.alm quorl.dat
    start_quorl "lock-$way" 80 25 '' 'exec bash --norc --noprofile -i'
    wait_default_lock
    guard=$(guard_pid) pid=$(quorl_pid)
    if [[ $way == fault ]] && ! gdb_attaches "$pid"; then
        skip_check "gdb may not attach to the lock here: no real fault is made"
        tm kill-session -t "$PANE"
        break
    fi
    typed "$pid" a
    crash "$way" "$pid"
    pid=$(next_lock "$guard" "$pid")
    second=$(started_at "$pid")
    kill -KILL "$pid"
    wait_until "the lock's death" eval '! program_child "$guard" >/dev/null'
    raw_modes || fail "lock-$way: the terminal left raw mode between two locks"
    keys -l 'id > pwned'
    keys Enter
    third=$(next_lock "$guard" "$pid")
    (($(started_at "$third") - second >= CLK_TCK * 9 / 10)) ||
        fail "lock-$way: started again within a second of the start before"
    wait_default_lock
    keys q w
    wait_for 'Press any key to continue'
    keys n
    wait_status 0
    after_the_run "lock-$way" "2 times" "$(why_of KILL)"
    tm kill-session -t "$PANE"
    echo "ok: $way on the lock screen: the lock again, a second apart, q w unlock"

    # The wrong keys go on: two before the death, one after it raises the alarm.
    start_quorl "count-$way" 80 25 '' 'exec bash --norc --noprofile -i'
    wait_default_lock
    guard=$(guard_pid) pid=$(quorl_pid)
    typed "$pid" a b
    crash "$way" "$pid"
    pid=$(next_lock "$guard" "$pid")
    wait_default_lock
    keys c
    wait_for 'SAFETY ON'
    kill -KILL "$guard"
    gone_within "$pid" 5  # keys typed before the lock is gone with its guard are its own
    after_the_run "count-$way"
    tm kill-session -t "$PANE"
    echo "ok: $way: the wrong keys counted before the death still count"

    # In the countdown: the lock screen of the settings in force again, q w unlock.
    settings_file "COUNTDOWN LOCK" "COUNTDOWN ALARM" on 60 >quorl.dat
    start_quorl "countdown-$way" 80 25 '' 'exec bash --norc --noprofile -i'
    wait_for 'You have 60 seconds'
    guard=$(guard_pid) pid=$(quorl_pid)
    crash "$way" "$pid"
    pid=$(next_lock "$guard" "$pid")
    wait_for 'COUNTDOWN LOCK'
    wait_for 'You have 60 seconds'
    keys q w
    wait_for 'Press any key to continue'
    keys n
    wait_status 0
    after_the_run "countdown-$way" once "$why"
    tm kill-session -t "$PANE"
    echo "ok: $way in the countdown: its lock screen again, q w unlock"

    # The countdown's end is kept: a lock that dies as soon as it is drawn, again and again, still
    # raises its alarm when the 3 seconds are over (a new countdown at each start never would).
    # Then a death in the alarm: the alarm again, recorded once, q w do nothing.
    settings_file "COUNTDOWN LOCK" "COUNTDOWN ALARM" on 3 >quorl.dat
    rm -f log.alm
    start_quorl "alarm-$way" 80 25 '' 'exec bash --norc --noprofile -i'
    wait_for 'You have 3 seconds'
    guard=$(guard_pid) pid=$(quorl_pid)
    for ((deaths = 1; ; deaths++)); do
        ((deaths <= 12)) || fail "alarm-$way: no alarm after $deaths deaths of a 3 s countdown"
        crash "$way" "$pid"
        pid=$(next_lock "$guard" "$pid")
        shows 'COUNTDOWN ALARM' && break
    done
    wait_until "alarm-$way: the attempt record" test -s log.alm
    crash "$way" "$pid"
    pid=$(next_lock "$guard" "$pid")
    wait_for 'COUNTDOWN ALARM'
    wait_for 'SAFETY ON'
    keys q w
    keys -l 'id > pwned'
    keys Enter
    never_shows 'Press any key to continue' "$pid"
    shows 'COUNTDOWN ALARM' || fail "alarm-$way: the alarm ended"
    [[ $(grep -c 'Attempted Entry' log.alm) == 1 ]] || fail "alarm-$way: log.alm: $(cat -v log.alm)"
    kill -KILL "$guard"
    gone_within "$pid" 5  # keys typed before the lock is gone with its guard are its own
    after_the_run "alarm-$way"
    tm kill-session -t "$PANE"
    echo "ok: $way in the alarm: the countdown's end kept over $deaths deaths, the alarm again"
done
