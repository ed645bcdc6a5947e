#!/usr/bin/env bash
# End to end in tmux: a quorl.dat holding a value the lock could not use (a terminate string too
# long to centre, a key code that gives no character, one that is no number) is damaged: the
# default lock screen from the first frame, where the owner sees it, and no key typed at it
# brings anything but the defaults' own behaviour: three wrong keys raise their alarm, which q w
# do not end; q w unlock. Nothing in the directory is written but the logs.
source "$(dirname "$0")/hardening_lib.sh"

# Twenty records: the owner's line and keys a then b (97 + 53, 98 + 53), with the given slots
# replaced ("N=TEXT").
owner_file() {
    local records=("STORED LINE ONE" "" "MATERIAL STORED IN THIS COMPUTER" "" "IS IN COMMERCIAL CONFIDENCE"
        "" "DO NOT TRY TO ACCESS" "" "WITHOUT THE CORRECT SECURITY CODE" "" 30 150 151 53 off
        "ACCESS DENIED" "IMPROPER USER" "COMPUTER LOCK ON" 1 7) change
    for change in "$@"; do records[${change%%=*} - 1]=${change#*=}; done
    printf '%s\r\n' "${records[@]}"
}

# Polls until the lock screen's title is up; no capture on the way may show the stored line.
first_frame_is_default() {
    local out
    for _ in $(seq 1 400); do
        out=$(screen)
        grep -q 'STORED LINE' <<<"$out" && fail "$1: the stored settings were shown"
        if grep -q 'Quorl Ver-5' <<<"$out"; then
            grep -Eq -- "$DEFAULT_HINT" <<<"$out" || fail "$1: first frame without the default hint"
            return 0
        fi
        sleep 0.05
    done
    fail "$1: no lock screen"
}

files_but_logs() { snapshot | grep -Ev '^\./log(\.alm)? |  \./log(\.alm)?$'; }

T79=$(printf 'T%.0s' $(seq 1 79))
cases=("terminate_first:16=$T79" "terminate_final:18=$T79" "second_key_40:13=40"
    "first_key_no_number:12=abc")

for c in "${cases[@]}"; do
    name=${c%%:*}
    dir="$WORK/$name"
    mkdir "$dir" && cd "$dir"
    owner_file "${c#*:}" >quorl.dat
    before=$(files_but_logs)

    # z z z: the defaults' idle mode counts three wrong keys, and their alarm comes.
    start_quorl "$name-alarm"
    first_frame_is_default "$name"
    keys z z z
    wait_for 'SAFETY ON'
    shows 'ACCESS DENIED' || fail "$name: not the defaults' alarm"
    wait_until "$name: the attempt record" test -s log.alm
    [[ $(grep -c 'Attempted Entry' log.alm) == 1 ]] || fail "$name: log.alm: $(cat -v log.alm)"
    keys q w a b
    never_shows 'Press any key to continue|STORED LINE' 1
    kill -KILL "$(guard_pid)"

    # The defaults' keys unlock.
    start_quorl "$name-unlock"
    first_frame_is_default "$name"
    keys q w
    wait_for 'Press any key to continue'
    keys n
    wait_status 0
    [[ $(files_but_logs) == "$before" ]] || fail "$name: files changed: $(files_but_logs)"
    echo "ok: $name"
done
