#!/usr/bin/env bash
# Holds every include of the program's own headers to the floors of the house: a file includes
# its own floor and the floors below it, never one above.
#   check_includes.sh [ROOT]   ROOT holds src/ and tests/support/ (the checkout by default)
# Floors, lowest first, a folder of src/ each:
#   platform   src/platform/   the interfaces, the console model, terminal, sound, files
#   text       src/text/       conversions of numbers and texts, which the settings file needs
#   settings   src/settings/   the table, its file, the defaults
#   core       src/core/       the run's state and what every screen shares
#   screens    src/screens/    a room each (lock/, alarm/, editor/): one includes another only
#                              through its named painters (lock/lock_screen.h,
#                              alarm/terminate_message.h)
#   app        src/app/        the driver, the command line, the credits screen
#   main       src/main.cpp    the wiring of the real platform
# The in-memory platform (tests/support/) stands on the platform alone.
set -euo pipefail
ROOT=${1:-$(cd "$(dirname "$0")/.." && pwd)}

NAMED_PAINTERS=" screens/lock/lock_screen.h screens/alarm/terminate_message.h "

# The floor of a path relative to src/ (or support/...), and its room for the screens.
floor_of() {
    case $1 in
    platform/*) echo 1 platform ;;
    text/*) echo 2 text ;;
    settings/*) echo 3 settings ;;
    core/*) echo 4 core ;;
    screens/*/*) local room=${1#screens/} && echo 5 "${room%%/*}" ;;
    app/*) echo 6 app ;;
    main.cpp) echo 7 main ;;
    support/*) echo 2 support ;;
    *) echo 0 unknown ;;
    esac
}

allowed() {
    local from=$1 to=$2
    read -r ff fr <<<"$(floor_of "$from")"
    read -r tf tr <<<"$(floor_of "$to")"
    [[ $tr == unknown ]] && return 1
    [[ $fr == support ]] && { [[ $tr == platform || $tr == support ]]; return; }
    [[ $tr == support ]] && return 1
    ((tf < ff)) && return 0
    ((tf > ff)) && return 1
    # The same floor: the same room, or one screen's named painter.
    [[ $fr == "$tr" ]] && return 0
    [[ $ff == 5 && $NAMED_PAINTERS == *" $to "* ]]
}

faults=0
check_file() {
    local file=$1 rel=$2 inc
    while IFS= read -r inc; do
        allowed "$rel" "$inc" && continue
        echo "$file: includes \"$inc\", above its floor ($(floor_of "$rel" | cut -d' ' -f2))" >&2
        faults=$((faults + 1))
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
}

while IFS= read -r file; do
    check_file "$file" "${file#"$ROOT/src/"}"
done < <(find "$ROOT/src" -name '*.cpp' -o -name '*.h' | sort)
while IFS= read -r file; do
    check_file "$file" "support/${file#"$ROOT/tests/support/"}"
done < <(find "$ROOT/tests/support" -name '*.cpp' -o -name '*.h' | sort)

if ((faults > 0)); then
    echo "$faults include(s) climb a floor" >&2
    exit 1
fi
echo "includes: every one on its own floor or below"
