#!/usr/bin/env bash
# End to end: the examples the package ships (docs/examples/, installed in
# /usr/share/doc/quorl/examples/), used as they are shipped: tmux's lock command from its
# tmux.conf, and the script that screen runs as its LOCKPRG. Each locks with the settings of
# ~/.quorl, whatever the client's directory, and gives the session back after the unlock. The
# program is found as quorl on the PATH, as the examples name it; the installed copies are the
# ones tested against the installed program.
source "$(dirname "$0")/hardening_lib.sh"

EXAMPLES=$(cd "$HERE/../../docs/examples" && pwd)
[[ $BIN != /usr/bin/quorl || ! -d /usr/share/doc/quorl/examples ]] ||
    EXAMPLES=/usr/share/doc/quorl/examples

# A home of the test's own, its ~/.quorl holding settings told apart from the defaults, and the
# program on the PATH by the name the examples use.
export HOME=$WORK/home
mkdir -p "$HOME/.quorl" "$WORK/path" "$WORK/client"
chmod 700 "$HOME/.quorl"
settings_file 'THE HOME SETTINGS' >"$HOME/.quorl/quorl.dat"
ln -s "$BIN" "$WORK/path/quorl"
export PATH="$WORK/path:$PATH"

# The lock screen of ~/.quorl's settings, unlocked with its keys; the record in ~/.quorl/log.
unlock_home() {
    wait_for 'THE HOME SETTINGS'
    keys q w
    wait_for 'Press any key to continue'
    keys n
}
recorded() { [[ $(wc -l <"$HOME/.quorl/log") == "$1" && -z $(ls -A "$WORK/client") ]]; }

# tmux: the shipped lines sourced into the inner server's configuration as they stand.
INNER="quorl-examples-$$"
INNER_CONF=$WORK/inner.conf
printf 'source-file "%s"\nset -g escape-time 0\nset -g status off\n' "$EXAMPLES/tmux.conf" >"$INNER_CONF"
inner() { tmux -L "$INNER" -f "$INNER_CONF" "$@"; }
undo "tmux -L '$INNER' kill-server"
PANE=tmux_client
start 80 25 "cd '$WORK/client' && tmux -L '$INNER' -f '$INNER_CONF' new-session -s inner 'echo INNER-WINDOW; exec cat'"
wait_for 'INNER-WINDOW'
[[ $(inner show-options -gv lock-after-time) == 600 ]] || fail "the example's lock-after-time"
inner lock-session -t inner
unlock_home
wait_for 'INNER-WINDOW'
wait_until "the unlock recorded in ~/.quorl/log" recorded 1
echo "ok: tmux.conf's lock command"

# screen: the shipped script, made executable as its comment says, as LOCKPRG; Ctrl-A x locks.
if command -v screen >/dev/null; then
    install -m 755 "$EXAMPLES/screen-lock" "$WORK/lock"
    PANE=screen_client
    start 80 25 "cd '$WORK/client' && SCREENDIR='$WORK/screens' LOCKPRG='$WORK/lock' screen -q -S quorl-examples sh -c 'echo SCREEN-WINDOW; exec cat'"
    undo "SCREENDIR='$WORK/screens' screen -S quorl-examples -X quit >/dev/null 2>&1"
    wait_for 'SCREEN-WINDOW'
    keys C-a x
    unlock_home
    wait_for 'SCREEN-WINDOW'
    wait_until "the unlock recorded in ~/.quorl/log" recorded 2
    echo "ok: screen-lock as screen's LOCKPRG"
else
    skip_check "screen is not installed"
fi
