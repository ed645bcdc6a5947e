#!/usr/bin/env bash
# Holds every include of the program's own headers to the floors of the house: a file includes
# its own floor and the floors below it, never one above; and below the system's floor none
# includes the headers of the system's calls, which belong to the adapters there.
#   check_includes.sh [ROOT]   ROOT holds src/ and tests/support/ (the checkout by default)
# The floors, lowest first, are those of src/floors.txt; above them src/main.cpp, the wiring of
# the real platform. On the screens' floor a room (lock/, alarm/, editor/) includes another only
# through its named painters. The in-memory platform (tests/support/) stands on the platform
# alone.
set -euo pipefail
ROOT=${1:-$(cd "$(dirname "$0")/.." && pwd)}

NAMED_PAINTERS=" screens/lock/lock_screen.h screens/alarm/terminate_message.h "
# The headers of the kernel's interfaces and of the C library's calls into the system, which
# only the adapters (src/system/) and the wiring above them include.
SYSTEM_HEADERS='^(unistd|fcntl|termios|poll|dlfcn|pthread|langinfo|signal|sched|spawn)\.h$|^sys/|^linux/|^clocale$'

# The floors by their folders, numbered from 1 (the lowest), as src/floors.txt lists them.
FLOORS=()
while read -r folder _; do
    FLOORS+=("$folder")
done < <(grep '^[a-z]' "$ROOT/src/floors.txt")
((${#FLOORS[@]} > 0)) || { echo "$ROOT/src/floors.txt lists no floor" >&2; exit 1; }

# The floor of a path relative to src/ (or support/...), and its room for the screens.
floor_of() {
    local i name
    case $1 in
    main.cpp) echo $((${#FLOORS[@]} + 1)) main; return ;;
    support/*) echo 0 support; return ;;
    esac
    for i in "${!FLOORS[@]}"; do
        [[ $1 == "${FLOORS[i]}"/* ]] || continue
        name=${FLOORS[i]}
        if [[ $name == screens ]]; then  # a room of its own: screens/ROOM/...
            [[ $1 == screens/*/* ]] || break
            name=${1#screens/} && name=${name%%/*}
        fi
        echo $((i + 1)) "$name"
        return
    done
    echo 0 unknown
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
    [[ $1 == screens/* && $NAMED_PAINTERS == *" $to "* ]]
}

# Whether a file of this floor may call the system: the system's floor and what stands on it.
calls_system() {
    local floor
    read -r floor _ <<<"$(floor_of "$1")"
    ((floor >= ${#FLOORS[@]})) && [[ ${FLOORS[-1]} == system ]]
}

faults=0
check_file() {
    local file=$1 rel=$2 inc
    while IFS= read -r inc; do
        allowed "$rel" "$inc" && continue
        echo "$file: includes \"$inc\", above its floor ($(floor_of "$rel" | cut -d' ' -f2))" >&2
        faults=$((faults + 1))
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
    calls_system "$rel" && return
    while IFS= read -r inc; do
        [[ $inc =~ $SYSTEM_HEADERS ]] || continue
        echo "$file: includes <$inc>, a system interface, below the system's floor" >&2
        faults=$((faults + 1))
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<\([^>]*\)>.*/\1/p' "$file")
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
