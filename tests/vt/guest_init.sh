#!/bin/sh
# The guest's first process: mounts what the console needs and answers the host's requests on the
# first serial port, one shell command a line, each answer ended by a line "@@rc STATUS".
export PATH=/bin HOME=/q
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /run
mkdir -p /dev/pts && mount -t devpts devpts /dev/pts
# The requests come raw: no echo, no line-end translation either way.
stty -F /dev/ttyS0 raw -echo
exec </dev/ttyS0 >/dev/ttyS0 2>&1
echo "@@ready"
while IFS= read -r request; do
    eval "$request" </dev/null
    echo "@@rc $?"
done
