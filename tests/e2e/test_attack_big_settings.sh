#!/usr/bin/env bash
# End to end in tmux: a huge quorl.dat of blanks (which the format skips between records) gives
# the default lock screen after reading only the bounded start of it.
source "$(dirname "$0")/hardening_lib.sh"

head -c $((64 << 20)) /dev/zero | tr '\0' ' ' >quorl.dat
start_quorl big
wait_default_lock
pid=$(quorl_pid)
read_bytes=$(awk '/^rchar:/ {print $2}' "/proc/$pid/io")
echo "bytes read by the program: $read_bytes"
((read_bytes < 1048576)) || fail "$read_bytes bytes read of a 64 MB quorl.dat"
keys q w
wait_for 'Press any key to continue'
keys n
wait_status 0
echo "ok: a 64 MB quorl.dat"
