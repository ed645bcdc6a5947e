#!/usr/bin/env bash
# End to end on a pseudo-terminal whose output nobody reads, as a terminal that stopped reading
# leaves it: the alarm's record does not wait for the screen. Three wrong keys are recorded in
# log.alm while the terminal takes nothing, and once it reads again the alarm's frame comes.
source "$(dirname "$0")/hardening_lib.sh"

mkdir "$WORK/lock"
report=$(perl "$HERE/unread_terminal.pl" "$WORK/lock" "$BIN")
echo "$report"
[[ $(head -1 <<<"$report") == recorded ]] || fail "no record in log.alm while the terminal read nothing"
grep -q '^Attempted Entry ' "$WORK/lock/log.alm" || fail "log.alm: $(cat "$WORK/lock/log.alm")"
[[ $(tail -1 <<<"$report") == shown ]] || fail "the alarm's frame never came once the terminal read"
echo "ok: recorded while the terminal read nothing, shown once it read"
