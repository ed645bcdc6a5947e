#!/usr/bin/env bash
# The options end the program before it touches the terminal or a file: --help and --version
# print and exit 0, anything else is one line on standard error and status 2; in tmux the shell's
# earlier output stays on the screen.
set -euo pipefail

BIN=$(realpath "$1")
WORK=$(mktemp -d)
# The server's socket in the test's directory, removed with it (kill-server leaves it behind).
export TMUX_TMPDIR=$WORK
SOCK="quorl-cmdline-$$"
CONF="$WORK/tmux.conf"
printf 'set -g remain-on-exit on\nset -g escape-time 0\nset -g status off\n' >"$CONF"
cleanup() {
    tmux -L "$SOCK" kill-server 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$WORK/run" && cd "$WORK/run"

out=$("$BIN" --help </dev/null 2>"$WORK/err") || fail "--help exited $?"
[[ $out == "Usage: quorl"* ]] || fail "--help printed: $out"
[[ -s "$WORK/err" ]] && fail "--help wrote to standard error"

out=$("$BIN" --version </dev/null 2>"$WORK/err") || fail "--version exited $?"
[[ $out =~ ^quorl\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version printed: $out"

for arg in -x --HELP extra; do
    status=0
    out=$("$BIN" "$arg" </dev/null 2>"$WORK/err") || status=$?
    [[ $status -eq 2 ]] || fail "$arg exited $status"
    [[ -z $out ]] || fail "$arg printed on standard output: $out"
    [[ $(wc -l <"$WORK/err") -eq 1 ]] || fail "$arg: not one line: $(cat "$WORK/err")"
    grep -q -- "'$arg'.*--help" "$WORK/err" || fail "$arg: $(cat "$WORK/err")"
done
[[ -z $(ls -A) ]] || fail "files appeared: $(ls -A)"

# On a real terminal: nothing cleared, no mode left changed, the shell's output still there.
tm() { tmux -L "$SOCK" -f "$CONF" "$@"; }
tm new-session -d -s cl -x 80 -y 25 \
    "echo BEFORE; '$BIN' --bogus; echo \"EXIT=\$?\"; '$BIN' --help >/dev/null; echo \"EXIT=\$?\"; sleep 60"
for _ in $(seq 1 200); do
    tm capture-pane -p -t cl | grep -c '^EXIT=' | grep -q 2 && break
    sleep 0.05
done
screen=$(tm capture-pane -p -t cl)
grep -q '^BEFORE$' <<<"$screen" || fail "earlier output gone: $screen"
grep -q "unexpected argument '--bogus'" <<<"$screen" || fail "no refusal shown: $screen"
[[ $(grep '^EXIT=' <<<"$screen" | tr '\n' ' ') == "EXIT=2 EXIT=0 " ]] || fail "statuses: $screen"
[[ -z $(ls -A) ]] || fail "files appeared: $(ls -A)"
echo "ok"
