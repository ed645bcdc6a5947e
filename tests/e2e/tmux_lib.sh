# Shared by the terminal end-to-end tests: a private tmux server in a fresh directory, the
# program run from a shell that records its exit status, polling of the pane instead of
# sleeping, skips that show as skipped, and clean-up on every exit. Source it with the binary
# as $1.
#
#   start_quorl NAME [COLS ROWS [BEFORE [AFTER]]]
#       A new session NAME (80x25 by default), which becomes $PANE, running the program from a
#       shell: the shell line BEFORE first, then the program, its exit status kept for
#       wait_status, then the shell line AFTER (e.g. "exec cat" to keep the pane reading).
#       The program runs under the command in RUN_AS when that is set (e.g. setpriv ...).
#       The shell has job control on (set -m), as a login shell has: the program is a job of its
#       own in the terminal's foreground, so SIGTSTP really stops it unless ignored (in the
#       shell's own process group, which has no parent outside it, the kernel drops the signal).
#   typed_at_a_shell NAME LINE
#                           A new session NAME (80x25), which becomes $PANE, running an
#                           interactive shell (job control on, as a user's terminal has): LINE is
#                           typed at its prompt, then Enter.
#   wait_status STATUS      polls until the run has ended, then checks its exit status.
#   guard_pid               the pid of the program under $PANE's shell: the guard, while it
#                           locks, or the program itself when it does not lock.
#   quorl_pid               the pid of the lock: the guard's child, which draws and reads keys
#                           (after a restart, the new one).
#   running PID             true while the process exists and is neither a zombie nor stopped.
#   in_front PID            true while the process's group is the terminal's foreground group.
#   wait_for PATTERN        polls until a line of the pane matches (grep -E).
#   wait_until WHAT CMD...  polls until the command succeeds; fails naming WHAT.
#   typed PID KEYS...       sends single-byte keys (letters, C-x, Enter) and waits until the
#                           program has read that many bytes more.
#   input_drained TTY       true when the terminal holds no unread input.
#   wait_settled PID        waits until the program has taken what it was sent: asleep in its
#                           wait, no signal pending, nothing unread on the terminal. Where nothing
#                           may happen, this is the sign to look for instead of a fixed while.
#   skip REASON             ends the test as skipped (exit 77, which CTest reports as such).
#   skip_check REASON       skips one check and goes on; the test then ends as skipped, unless
#                           it fails.
#   need TOOL...            skips the whole test when a tool it drives is not installed.
#
# The tmux servers' sockets (this one's and any a test starts, also from inside a pane) live in
# the test's own directory (TMUX_TMPDIR): kill-server leaves the socket file behind, and the
# directory goes with everything in it.
#
# Exit statuses come from the wrapper shell, never from #{pane_dead_status}: tmux may never reap
# an exited program (it stays a zombie) and then never learns its status. For the same reason a
# pane is never taken as alive from #{pane_dead}: use running on the program's pid.
set -euo pipefail

BIN=$(realpath "$1")
# This file's folder, for the helpers beside it.
E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
WORK=$(mktemp -d)
export TMUX_TMPDIR=$WORK
SOCK="quorl-term-$(basename "$0" .sh)-$$"
CONF="$WORK/tmux.conf"
# Set in the configuration file: set after new-session they would race the program's start.
# exit-empty off: killing the last session must not shut the server down under the next start.
cat >"$CONF" <<'CONF'
set -g exit-empty off
set -g remain-on-exit on
set -g escape-time 0
set -g status off
CONF
export LC_ALL=C.UTF-8 LANG=C.UTF-8
# The files a test makes are 0644 whatever the caller's umask: the program trusts no settings
# file or log that group or others may write.
umask 022

SKIPPED=()
# Takes the exit status of the test as $1 when called from another exit trap.
cleanup() {
    local status=${1:-$?}
    tmux -L "$SOCK" kill-server 2>/dev/null || true
    rm -rf "$WORK"
    if [[ $status == 0 && ${#SKIPPED[@]} -gt 0 ]]; then
        printf 'skipped check: %s\n' "${SKIPPED[@]}"
        exit 77
    fi
    exit "$status"
}
trap cleanup EXIT
cd "$WORK"

skip() {
    echo "skipped: $*"
    SKIPPED+=("$*")
    exit 0
}
skip_check() {
    echo "skipped: $*"
    SKIPPED+=("$*")
}
need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || skip "$tool is not installed"
    done
}
# A command that fails outside a test of its own ends the test through set -e: say which.
trap 'echo "FAIL: line $LINENO: exited $?: $BASH_COMMAND" >&2' ERR
need tmux perl

PANE=main
RUN_AS=
tm() { tmux -L "$SOCK" -f "$CONF" "$@"; }
screen() { tm capture-pane -p -t "$PANE"; }
info() { tm display-message -p -t "$PANE" "$1"; }
keys() { tm send-keys -t "$PANE" "$@"; }
fail() {
    echo "FAIL: $*" >&2
    screen >&2 || true
    exit 1
}
# Starts a session of cols x rows running a shell command line.
start() { tm new-session -d -s "$PANE" -x "$1" -y "$2" "$3"; }

start_quorl() {
    PANE=$1
    rm -f "$WORK/status.$PANE"
    local before=${4:-} after=${5:-}
    start "${2:-80}" "${3:-25}" \
        "set -m; ${before:+$before; }${RUN_AS:+$RUN_AS }'$BIN'; echo \$? >'$WORK/status.$PANE'${after:+; $after}"
}
typed_at_a_shell() {
    PANE=$1
    start 80 25 "exec bash --norc --noprofile -i"
    wait_for '^bash-[0-9.]+[#$]'
    keys -l "$2"
    keys Enter
}
wait_status() {
    wait_until "the end of the run in $PANE" test -s "$WORK/status.$PANE"
    [[ $(cat "$WORK/status.$PANE") == "$1" ]] || fail "exit status '$(cat "$WORK/status.$PANE")', not $1"
}

# The program's child of a process: the one child running the binary.
program_child() {
    local pid
    pid=$(awk '{print $1}' "/proc/$1/task/$1/children" 2>/dev/null)
    [[ -n $pid && $(readlink "/proc/$pid/exe") == "$BIN" ]] && echo "$pid"
}
# The guard's program while it waits for the lock: run from a memory file, the binary's own
# copy of it.
WAITING_GUARD='/memfd:quorl-guard (deleted)'
# Whether process PID is the program as a guard runs it: the binary, or its waiting program.
guard_child_of() {
    local exe
    exe=$(readlink "/proc/$1/exe" 2>/dev/null)
    [[ $exe == "$BIN" || $exe == "$WAITING_GUARD" ]]
}
# The program's child of a process as the guard.
guard_child() {
    local pid
    pid=$(awk '{print $1}' "/proc/$1/task/$1/children" 2>/dev/null)
    [[ -n $pid ]] && guard_child_of "$pid" && echo "$pid"
}
# The program's pid: the one child of the pane's shell.
guard_pid() {
    local sh pid
    sh=$(info '#{pane_pid}')
    for _ in $(seq 1 100); do
        pid=$(guard_child "$sh") && { echo "$pid"; return 0; }
        sleep 0.02
    done
    fail "no program under the pane's shell $sh"
}
# The lock's pid: the guard's one child.
quorl_pid() {
    local guard pid
    guard=$(guard_pid)
    for _ in $(seq 1 100); do
        pid=$(program_child "$guard") && { echo "$pid"; return 0; }
        sleep 0.02
    done
    fail "no lock under the guard $guard"
}
# True when the terminal's foreground process group is that of the process PID.
in_front() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    read -r _ _ pgrp _ _ tpgid _ <<<"$stat"
    [[ $pgrp == "$tpgid" ]]
}
running() {
    local state
    state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
    [[ -n $state && $state != [ZXtT] ]]
}

# Polls every 50 ms, for at most 20 s.
wait_until() {
    local what=$1
    shift
    for _ in $(seq 1 400); do
        "$@" && return 0
        sleep 0.05
    done
    fail "waited 20 s in vain for $what"
}
# The capture is taken whole first: grep -q may stop reading early (pipefail).
shows() { grep -Eq -- "$1" <<<"$(screen)"; }
wait_for() { wait_until "line matching '$1'" shows "$1"; }

# The bytes the process has read so far: its keys among them.
bytes_read() { awk '/^rchar:/ {print $2}' "/proc/$1/io"; }
typed() {
    local pid=$1 from
    shift
    from=$(bytes_read "$pid")
    keys "$@"
    wait_until "the program reading $# typed keys" read_since "$pid" "$from" "$#"
}
read_since() { (($(bytes_read "$1") >= $2 + $3)); }

# True when the terminal TTY holds no unread input; false too when it cannot be asked.
input_drained() { [[ $(perl "$E2E_DIR/fionread.pl" "$1" 2>/dev/null) == 0 ]]; }
# True when the process sleeps with no signal pending and the terminal holds no unread input.
settled() {
    local status
    [[ $(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) == S ]] || return 1
    status=$(cat "/proc/$1/status" 2>/dev/null) || return 1
    [[ $(grep -Ec '^(SigPnd|ShdPnd):[[:space:]]*0+$' <<<"$status") == 2 ]] || return 1
    input_drained "$(info '#{pane_tty}')"
}
wait_settled() { wait_until "the program taking what it was sent" settled "$1"; }
# The guard's one child once it is another lock than OLD, waiting with its screen drawn.
next_lock() {
    local guard=$1 old=$2 pid
    wait_until "a lock started again after $old" eval \
        'pid=$(program_child "$guard") && [[ $pid != "$old" ]]'
    wait_settled "$pid"
    echo "$pid"
}
