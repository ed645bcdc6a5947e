# Shared by the terminal end-to-end tests: a private tmux server in a fresh directory, polling
# of the pane instead of sleeping, and clean-up on every exit. Source it with the binary as $1.
set -euo pipefail

BIN=$(realpath "$1")
WORK=$(mktemp -d)
SOCK="quorl-term-$(basename "$0" .sh)-$$"
CONF="$WORK/tmux.conf"
# Set in the configuration file: set after new-session they would race the program's start.
cat >"$CONF" <<'CONF'
set -g remain-on-exit on
set -g escape-time 0
set -g status off
CONF
export LC_ALL=C.UTF-8 LANG=C.UTF-8
cleanup() {
    tmux -L "$SOCK" kill-server 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
cd "$WORK"

PANE=main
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
# Polls until the pane shows a line matching the pattern (grep -E), or fails after 20 s.
wait_for() {
    for _ in $(seq 1 400); do
        screen | grep -Eq -- "$1" && return 0
        sleep 0.05
    done
    fail "no line matching '$1'"
}
# Polls until a tmux format gives the wanted value, or fails after 20 s.
wait_info() {
    for _ in $(seq 1 400); do
        [[ $(info "$1") == "$2" ]] && return 0
        sleep 0.05
    done
    fail "$1 is '$(info "$1")', not '$2'"
}
