#!/usr/bin/env bash
# Each floor's check program holds the whole of its floor's library: were the library linked as
# usual, only the members something asked for would come in, and a call that climbs from any
# other member would go unnoticed.
#   floor_checks_test.sh BUILD FLOOR...
set -euo pipefail
build=$1
shift
for floor in "$@"; do
    program=$build/floor_checks/${floor}_floor_check
    defined=$(nm -g --defined-only "$build/lib$floor.a" | awk '$2 == "T" { print $3 }' | sort -u)
    present=$(nm --defined-only "$program" | awk '{ print $3 }' | sort -u)
    missing=$(comm -23 <(echo "$defined") <(echo "$present") | sed -n 1,3p)
    [[ -z $missing ]] || { echo "FAIL: $floor is not linked whole into $program: no $missing"; exit 1; }
    echo "ok: $floor linked whole ($(wc -l <<<"$defined") functions)"
done
