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
# A request comes framed as "@@LENGTH:COMMAND". busybox ash's read throws away what it has read
# of a line when a child of the shell ends meanwhile, and this shell, as PID 1, is the parent of
# every orphan (a killed lock's sound child, a timeout's watcher): such a request arrives without
# its head, and is answered "@@again" for the host to send it once more, instead of being run.
while IFS= read -r request; do
    command=${request#@@*:}
    length=${request%%:*}
    if [ "${request#@@}" = "$request" ] || [ "${#command}" != "${length#@@}" ]; then
        echo "@@again"
        continue
    fi
    # command: a syntax error in a request fails that request, not this shell and the machine.
    # A request that starts a job in the background sends that job's errors elsewhere, as
    # anything it writes later would land in another request's answer.
    command eval "$command" </dev/null
    echo "@@rc $?"
done
