# Shared by the fault and abuse end-to-end tests, on top of tmux_lib.sh: undo steps for faults
# set up outside the directory, the program's end and its pid among other processes'
# descendants, snapshots of the working directory, settings files, the default lock screen and
# its unlock, the editor, and floods of keys.
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$HERE/tmux_lib.sh"

# Undone in reverse order on every exit, before tmux_lib's clean-up removes the directory.
UNDO=()
on_exit() {
    local status=$? i
    for ((i = ${#UNDO[@]} - 1; i >= 0; i--)); do eval "${UNDO[$i]}" 2>/dev/null || true; done
    cleanup "$status"
}
trap on_exit EXIT
undo() { UNDO+=("$1"); }

# Waits until the process has gone, at most the given seconds; fails otherwise.
gone_within() {
    local pid=$1 limit=$2 start=$SECONDS
    local tries=$((limit * 50))
    for ((i = 0; i < tries; i++)); do
        [[ -e /proc/$pid ]] || return 0
        [[ $(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null) == Z ]] && return 0
        sleep 0.02
    done
    fail "process $pid still there after ${limit}s: $(cat /proc/$pid/stat 2>/dev/null)"
}

# The first of the descendants of the given processes, nearest first, for which the command
# PREDICATE PID holds.
first_descendant() {
    local predicate=$1 pids=$2 next pid
    while [[ -n $pids ]]; do
        next=
        for pid in $pids; do
            "$predicate" "$pid" && { echo "$pid"; return 0; }
            next+=" $(cat /proc/"$pid"/task/*/children 2>/dev/null)"
        done
        pids=$(echo $next)
    done
    return 1
}
# The program among the descendants of the given processes, however many shells lie between:
# its guard, the binary or its waiting program.
program_under() { first_descendant guard_child_of "$1"; }
# The lock under the given processes: the child of the guard that program_under finds.
lock_under() {
    local guard
    guard=$(program_under "$1") && program_child "$guard"
}

# Root reads and writes whatever the modes say: where a fault needs the modes to hold, root
# runs the program as nobody instead. Sets RUN_AS and OWNER (whom the test's files are given
# to); fails where root has no means to drop its privileges.
unprivileged() {
    RUN_AS= OWNER=
    [[ $(id -u) != 0 ]] && return 0
    command -v setpriv >/dev/null || return 1
    RUN_AS='setpriv --reuid=nobody --regid=nogroup --clear-groups'
    OWNER=nobody:nogroup
    chmod 755 "$WORK"
    # A build under a home directory of mode 700 is out of nobody's reach: run a copy.
    if ! $RUN_AS test -x "$BIN"; then
        mkdir -p "$WORK/bin" && cp "$BIN" "$WORK/bin/quorl"
        BIN="$WORK/bin/quorl"
    fi
}

# Locked: every signal the lock ignores leaves the program running (not stopped) and the
# screen as it was, once the program has taken them.
ignores_lock_signals() {
    local pid=$1 before sig
    before=$(screen)
    for sig in TERM INT QUIT TSTP USR1 USR2; do kill -s "$sig" "$pid"; done
    wait_settled "$pid"
    running "$pid" || fail "not locked: a signal ended or stopped it: $(cat "/proc/$pid/stat" 2>/dev/null)"
    [[ $(screen) == "$before" ]] || fail "not locked: the screen changed on a signal"
}

# Names, types, modes, link targets and checksums of everything in a directory but the tmux
# configuration and sockets; a file the test cannot read (mode 000 as a normal user) is known by
# its mode alone.
snapshot() {
    local dir=${1:-.}
    (cd "$dir" && find . -mindepth 1 -not -name tmux.conf -not -path './tmux-*' -printf '%p %y %m %l\n' |
        sort && find . -mindepth 1 -type f -readable -not -name tmux.conf -not -path './tmux-*' -exec md5sum {} + | sort)
}

# A settings file of twenty CRLF records: the defaults with the given first message line and
# first terminate string, so a screen shown from it is told apart from the defaults, and the
# timer switch and seconds.
settings_file() {
    local line1=$1 term1=${2:-ACCESS DENIED} swtch=${3:-off} seconds=${4:-30}
    printf '%s\r\n' "$line1" "" "MATERIAL STORED IN THIS COMPUTER" "" "IS IN COMMERCIAL CONFIDENCE" \
        "" "DO NOT TRY TO ACCESS" "" "WITHOUT THE CORRECT SECURITY CODE" "" "$seconds" 166 172 53 "$swtch" \
        "$term1" "IMPROPER USER" "COMPUTER LOCK ON" 1 7
}

DEFAULT_HINT='║ +Unlock: press q and then press w +║'
# The lock screen with the built-in settings: the hint and "Timer Off".
wait_default_lock() {
    wait_for "$DEFAULT_HINT"
    wait_for 'Timer Off'
}

# Unlocks the lock screen of the built-in settings and ends the run with n, which clears the
# screen; the exit status in $WORK/status.$PANE, as start_quorl writes it, must be 0.
unlock_and_end() {
    wait_default_lock
    keys q w
    wait_for 'Press any key to continue'
    keys n
    wait_status 0
}

# When something must not happen: look once the program has taken what it was sent (the
# program under the pane's shell, or PID), and again after a last look at the pane.
never_shows() {
    local pattern=$1 pid=${2:-}
    [[ -n $pid ]] || pid=$(quorl_pid)
    wait_settled "$pid"
    shows "$pattern" && fail "'$pattern' appeared"
    wait_settled "$pid"
    shows "$pattern" && fail "'$pattern' appeared"
    return 0
}

# From the lock screen with keys q and w to the settings menu, waiting for a fresh answer.
MENU_READY='^    Enter a number and Press Return \? *$'
open_editor() {
    keys q w
    wait_for 'Press any key to continue'
    keys y
    wait_for "$MENU_READY"
}
# In the editor: change message line 1, then answer the two questions; save on y.
edit_and_save() {
    tm send-keys -t "$PANE" -l 1; keys Enter
    wait_for '^Please enter Change \?'
    tm send-keys -t "$PANE" -l 'NEW LINE'; keys Enter
    wait_for "$MENU_READY"
    tm send-keys -t "$PANE" -l 17; keys Enter
    wait_for 'Do You wish to change any settings \(Y\)es \(N\)o'
    keys n
    wait_for 'Do You wish to Save changes \(Y\)es \(N\)o'
    keys "$1"
}

# Types a flood into the pane: the bytes go through a tmux buffer as they are (no line-end
# translation). Adds the flood's key presses to FLOODED.
FLOODED=0
flood() {
    local file="$WORK/flood.$RANDOM"
    perl "$HERE/flood.pl" "$@" >"$file" 2>"$file.count"
    FLOODED=$((FLOODED + $(cat "$file.count")))
    tm load-buffer -b flood "$file"
    tm paste-buffer -r -d -b flood -t "$PANE"
    rm -f "$file" "$file.count"
}
# The same quiet flood, typed so that no key is cut in two: each piece of whole keys goes in
# once the terminal's input queue is empty, so tmux hands it over in one write. (Pasted at
# once, a key's bytes can be split where the queue fills; on a loaded machine the rest can
# then come after the lone Esc has timed out, and is rightly read as keys of its own.)
flood_whole_keys() {
    local dir="$WORK/pieces.$RANDOM" tty piece
    mkdir "$dir"
    FLOOD_PIECES=$dir perl "$HERE/flood.pl" "$@" >/dev/null 2>"$dir.count"
    FLOODED=$((FLOODED + $(cat "$dir.count")))
    tty=$(info '#{pane_tty}')
    for piece in "$dir"/*; do
        # Loading first gives tmux a turn of its loop to write out the piece before.
        tm load-buffer -b flood "$piece"
        wait_until "the program reading its input" input_drained "$tty"
        tm paste-buffer -r -d -b flood -t "$PANE"
    done
    rm -rf "$dir" "$dir.count"
}
