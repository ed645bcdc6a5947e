#!/usr/bin/env bash
# After make test: each test that skipped checks, with the reasons it gave, from CTest's log of
# the run (a test prints "skipped: REASON" or "skipped check: REASON" and exits 77). CTest's own
# summary names a skipped test but not why.
#   test_skips.sh BUILD
set -euo pipefail
log="$1/Testing/Temporary/LastTest.log"
[[ -f $log ]] || exit 0
reasons=$(awk '
    /^[0-9]+\/[0-9]+ Test: / { name = $3 }
    /^skipped( check)?: / {
        sub(/^skipped( check)?: /, "")
        # Each reason once: a test prints it when it skips and again as it ends.
        if ((name, $0) in given) next
        given[name, $0] = 1
        if (!(name in seen)) { order[++n] = name; seen[name] = $0 } else seen[name] = seen[name] "; " $0
    }
    END { for (i = 1; i <= n; ++i) printf "  %s: %s\n", order[i], seen[order[i]] }
' "$log")
[[ -n $reasons ]] || exit 0
count=$(grep -c . <<<"$reasons")
echo "$count test$([[ $count == 1 ]] || echo s) skipped checks this machine or user cannot make; why, test by test:"
printf '%s\n' "$reasons"
if [[ $(id -u) != 0 ]]; then
    echo "Most need root (mounts, chattr +i, files given to another user): sudo make test runs" \
         "them; a missing tool is named, and make deps installs every one."
fi
