#!/usr/bin/env bash
# End to end in tmux: a quorl.dat that cannot be read or is damaged (a directory, unreadable in
# several ways, cut off inside a record, invalid UTF-8, every byte value, random bytes) or not
# trusted (another user's, writable by group or others, a link, a file with a second name)
# brings up the default lock screen, and nothing in the directory is written or changed.
source "$(dirname "$0")/hardening_lib.sh"

# Each case prepares quorl.dat in a fresh directory of its own.
case_directory() { mkdir quorl.dat; echo x >quorl.dat/inside; }
case_loop() { ln -s quorl.dat quorl.dat; }
# A link to a file that opens but whose every read fails (EIO), for root as well: refused as a
# link before anything is read (the failing read itself is tested in-process).
case_read_error() { ln -s /proc/self/mem quorl.dat; }
# A FIFO with no writer must neither block the start nor be read as an empty file.
case_fifo() { mkfifo quorl.dat; }
# Unreadable by its mode: run as nobody where the test runs as root, who reads it regardless.
case_mode_000() {
    settings_file 'STORED LINE ONE' >quorl.dat
    chmod 000 quorl.dat
    [[ -n $OWNER ]] && chown "$OWNER" .
    return 0
}
# Cut from the whole text, not by a pipe into head: head leaving early would end the writer with
# SIGPIPE, and the case with it under pipefail, when the writer's output took more than a write.
case_cut_in_record() {
    local whole
    whole=$(settings_file 'STORED LINE ONE')
    printf '%s' "${whole:0:100}" >quorl.dat
}
case_cut_in_quotes() { printf '"STORED LINE, ONE\r\n' >quorl.dat; }
case_bad_utf8() { printf 'STORED LINE \xc3\x28 \xff\xfe \xed\xa0\x80 \xf8\x88\x80\x80\x80 \xc0\xaf' >quorl.dat; }
case_every_byte() { perl -e 'print map { chr } 0 .. 255' >quorl.dat; }
case_every_byte_reversed() { perl -e 'print map { chr } reverse 0 .. 255' >quorl.dat; }
case_random() { perl -e 'srand 5; print map { chr int rand 256 } 1 .. 8192' >quorl.dat; }
# Planted by someone who can write the directory, or open to their changes: not trusted, for
# another user could choose the keys in it.
case_other_owner() { settings_file 'STORED LINE ONE' >quorl.dat; chown nobody quorl.dat; }
case_group_writable() { settings_file 'STORED LINE ONE' >quorl.dat; chmod 664 quorl.dat; }
case_world_writable() { settings_file 'STORED LINE ONE' >quorl.dat; chmod 666 quorl.dat; }
case_link() { settings_file 'STORED LINE ONE' >"$WORK/elsewhere.dat"; ln -s "$WORK/elsewhere.dat" quorl.dat; }
case_hard_link() { settings_file 'STORED LINE ONE' >quorl.dat; ln quorl.dat "$WORK/other-name.$RANDOM"; }
# Run as nobody: a file of a third user's (daemon) is no more trusted than one of nobody's is
# for root.
case_second_user() {
    settings_file 'STORED LINE ONE' >quorl.dat
    chown daemon quorl.dat
    chown "$OWNER" .
}

cases=(directory loop read_error fifo mode_000 cut_in_record cut_in_quotes bad_utf8 every_byte
    every_byte_reversed random other_owner group_writable world_writable link hard_link
    second_user)

for c in "${cases[@]}"; do
    RUN_AS=
    if [[ $c == mode_000 || $c == second_user ]] && ! unprivileged; then
        skip_check "$c: root cannot drop its privileges here"
        continue
    fi
    if [[ $c == other_owner || $c == second_user ]] && [[ $(id -u) != 0 ]]; then
        skip_check "$c: only root can give a file to another user"
        continue
    fi
    dir="$WORK/$c"
    mkdir "$dir" && cd "$dir"
    "case_$c"
    before=$(snapshot)
    start_quorl "$c"
    wait_default_lock
    # The screen stays the defaults' (no stored line shows up late, nothing else repaints).
    never_shows 'STORED LINE'
    [[ $(snapshot) == "$before" ]] || fail "$c: files changed: $(snapshot)"
    # Still locked and listening: the default keys open it.
    keys q w
    wait_for 'Press any key to continue'
    keys n
    wait_status 0
    echo "ok: $c"
done
