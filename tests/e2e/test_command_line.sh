#!/usr/bin/env bash
# The options end the program before it touches the terminal or a file: --help and --version
# print and exit 0, anything else is one line on standard error and status 2; in tmux the shell's
# earlier output stays on the screen.
source "$(dirname "$0")/tmux_lib.sh"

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
PANE=cl
start 80 25 \
    "echo BEFORE; '$BIN' --bogus; echo \"EXIT=\$?\"; '$BIN' --help >/dev/null; echo \"EXIT=\$?\"; sleep 60"
both_ended() { [[ $(screen | grep -c '^EXIT=') == 2 ]]; }
wait_until "both runs' exit statuses" both_ended
screen=$(screen)
grep -q '^BEFORE$' <<<"$screen" || fail "earlier output gone: $screen"
grep -q "unexpected argument '--bogus'" <<<"$screen" || fail "no refusal shown: $screen"
[[ $(grep '^EXIT=' <<<"$screen" | tr '\n' ' ') == "EXIT=2 EXIT=0 " ]] || fail "statuses: $screen"
[[ -z $(ls -A) ]] || fail "files appeared: $(ls -A)"
echo "ok"
