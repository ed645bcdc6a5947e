#!/usr/bin/env bash
# End to end in tmux: log and log.alm that cannot take a record. As links to /dev/full the
# unlock and the alarm each fall back to the default lock screen, no alarm sounds and no record
# is left anywhere; on a full disk the cut record is removed again and the earlier bytes stay.
source "$(dirname "$0")/hardening_lib.sh"

settings_file 'STORED LINE ONE' >quorl.dat
ln -s /dev/full log
ln -s /dev/full log.alm
before=$(snapshot)

# Each from the stored lock screen, so the screen waited for is one only the keys can bring.
start_quorl dev_full_unlock
wait_for '║ +STORED LINE ONE +║'
# The unlock record cannot be written: the defaults' lock screen instead of the unlocked one.
keys q w
wait_default_lock
never_shows 'Press any key' 1
start_quorl dev_full
wait_for '║ +STORED LINE ONE +║'
pid=$(quorl_pid)
# Three wrong keys: the alarm screen is given up when its record cannot be written.
keys a b c
wait_default_lock
never_shows 'SAFETY ON' 2
[[ -e /proc/$pid ]] || fail "the program ended"
[[ $(snapshot) == "$before" ]] || fail "files changed: $(snapshot)"

# The loop runs afresh: with a writable log, the default keys unlock at once.
rm log
keys q w
wait_for 'Press any key to continue'
[[ $(wc -c <log) == 32 ]] || fail "log: $(cat -v log)"
keys n
wait_status 0
echo "ok: /dev/full"

# A full disk: a small file system, filled up, with 110 earlier records in log.alm, so the
# next one no longer fits in the file's last page.
tm kill-session -t dev_full_unlock && tm kill-session -t dev_full
DISK="$WORK/disk"
mkdir "$DISK"
mount -t tmpfs -o size=64k,mode=0755 quorl-test "$DISK" 2>/dev/null || skip "cannot mount a tmpfs"
undo "umount -l '$DISK'"
cd "$DISK"
settings_file 'STORED LINE ONE' >quorl.dat
for _ in $(seq 110); do printf 'Attempted Entry 01-01-1991 00:00:00\r\n'; done >log.alm
# Fill what is left: the append is cut short after the 26 bytes that fit.
dd if=/dev/zero of=filler bs=4k 2>/dev/null || true
: >log
old=$(md5sum <log.alm)
start_quorl full_disk
wait_for '║ +STORED LINE ONE +║'
keys a b c
never_shows 'SAFETY ON' 2
wait_default_lock
[[ $(md5sum <log.alm) == "$old" ]] || fail "log.alm changed: $(cat -v log.alm)"
[[ $(wc -c <log.alm) == 4070 ]] || fail "log.alm is $(wc -c <log.alm) bytes"
[[ -z $(find . -name '.*' -type f) ]] || fail "temporary files left: $(find . -name '.*')"
echo "ok: full disk"
