#!/usr/bin/env bash
# End to end in tmux: a terminal smaller than 80x25 is refused with one line on standard error
# and a non-zero exit status, before any file is touched.
source "$(dirname "$0")/tmux_lib.sh"

start 70 20 "'$BIN' 2>err; echo \"EXIT=\$?\"; exec cat"
wait_for '^EXIT='
[[ $(screen | grep -E '^EXIT=') != "EXIT=0" ]] || fail "exit status 0"
[[ $(wc -l <err) == 1 ]] || fail "stderr: $(cat err)"
grep -q '80x25' err || fail "stderr does not name the size needed: $(cat err)"
for f in quorl.dat log log.alm; do [[ ! -e $f ]] || fail "$f touched"; done
[[ $(info '#{history_size}') == 0 ]] || fail "scrollback holds lines"
echo ok
