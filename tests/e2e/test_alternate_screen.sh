#!/usr/bin/env bash
# End to end in xterm under Xvfb: a secret left on the alternate screen (a pager closed before
# the lock) is gone once the program has taken the terminal over. xterm keeps the alternate
# screen's contents after leaving it and shows them on request; here the script after the
# program switches to it without clearing (DECSET 47) and prints it (MC, to printerCommand).
# tmux cannot show the fault: it clears the alternate screen whenever it is entered.
source "$(dirname "$0")/hardening_lib.sh"

command -v xterm >/dev/null && command -v xvfb-run >/dev/null || skip "needs xterm and xvfb-run"

cat >inner.sh <<INNER
printf '\e[?1049h SECRET-ON-ALTERNATE \e[?1049l'
'$BIN'
printf '\e[?47h\e[25;1HEND-OF-PRINT\e[i'
while ! grep -q END-OF-PRINT '$WORK/print' 2>/dev/null; do sleep 0.05; done
INNER
: >"$WORK/print"
LC_ALL=C.UTF-8 timeout 60 xvfb-run -a xterm -geometry 80x25 \
    -xrm "XTerm*printerCommand: cat >'$WORK/print'" -xrm 'XTerm*printAttributes: 0' \
    -e bash "$WORK/inner.sh" &
xterm_job=$!
undo "kill $xterm_job"

# The program taken over and waiting for keys: its clearing is then on its way to xterm, ahead
# of what the script writes after it. It is locked, so only SIGKILL of its guard ends it.
waiting() { local pid; pid=$(lock_under "$xterm_job") && [[ $(cat /proc/"$pid"/wchan 2>/dev/null) == *poll* ]]; }
wait_until "the program waiting in xterm" waiting
kill -KILL "$(program_under "$xterm_job")"
wait "$xterm_job" || fail "xterm ended with $?"
grep -q END-OF-PRINT print || fail "xterm printed nothing: $(cat -A print)"
! grep -q SECRET print || fail "the alternate screen still holds the secret: $(grep SECRET print)"
echo "ok: the alternate screen holds nothing of what was there before"
