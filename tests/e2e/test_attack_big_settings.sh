#!/usr/bin/env bash
# End to end in tmux: a huge quorl.dat of blanks (which the format skips between records) gives
# the default lock screen after reading only the bounded start of it: 64 KiB.
source "$(dirname "$0")/hardening_lib.sh"

# READ: the bytes the program read (the loader's own files among them) by the time the lock
# screen shows, in a new session NAME.
read_to_the_lock() {
    local pid
    start_quorl "$1"
    wait_default_lock
    pid=$(quorl_pid)
    READ=$(awk '/^rchar:/ {print $2}' "/proc/$pid/io")
}

read_to_the_lock without
without=$READ
tm kill-session -t without
head -c $((64 << 20)) /dev/zero | tr '\0' ' ' >quorl.dat
read_to_the_lock big
with=$READ
echo "bytes read by the program: $without without quorl.dat, $with with 64 MB of it"
# 65,536 bytes taken, one block of 4,096 read past them to see that the file goes on, and a block
# of slack for reads that differ between two runs (a sanitizer's runtime reads /proc).
((with - without <= 65536 + 2 * 4096)) || fail "$((with - without)) bytes read of a 64 MB quorl.dat"
keys q w
wait_for 'Press any key to continue'
keys n
wait_status 0
echo "ok: a 64 MB quorl.dat"
