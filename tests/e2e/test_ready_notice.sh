#!/usr/bin/env bash
# End to end in tmux: the lock tells the socket that NOTIFY_SOCKET names READY=1, once, when its
# first frame is on the terminal (the pane holds the lock screen at that moment), through a
# path or an abstract socket; a refused start never does; a name it cannot use (relative, too
# long for a socket address) leaves it locking as ever, and sends nowhere.
source "$(dirname "$0")/hardening_lib.sh"
need perl

LOG=$WORK/notices

# A receiver on the socket, for the pane $PANE: what it received goes to $LOG.
listen() {
    rm -f "$LOG" "$LOG.screen"
    perl "$HERE/notify_receiver.pl" "$1" "$LOG" \
        sh -c "tmux -L '$SOCK' capture-pane -p -t '$PANE' >'$LOG.screen'" &
    RECEIVER=$!
    undo "kill $RECEIVER"
    wait_until "the receiver bound to $1" grep -sqx bound "$LOG"
}
# The last datagram, after whatever the program sent: the receiver has read all of it then.
stop_listening() {
    perl -MSocket -e 'my $n = shift; $n =~ s/^@/\0/; socket(my $s, AF_UNIX, SOCK_DGRAM, 0) or die;
                      send($s, "END", 0, pack_sockaddr_un($n)) or die "send: $!"' "$1"
    wait "$RECEIVER"
}
received() { tr '\n' ' ' <"$LOG"; }

# Path and abstract sockets: READY=1 once, with the lock screen already in the pane.
for name in "$WORK/notify.sock" "@quorl-e2e-notify-$$"; do
    PANE=locked
    listen "$name"
    start_quorl "$PANE" 80 25 "export NOTIFY_SOCKET='$name'"
    wait_until "READY=1 at $name" grep -sqx READY=1 "$LOG"
    grep -Eq -- "$DEFAULT_HINT" "$LOG.screen" ||
        fail "READY=1 came before the lock screen was in the pane: $(cat "$LOG.screen")"
    unlock_and_end
    stop_listening "$name"
    [[ $(received) == "bound READY=1 END " ]] || fail "$name received: $(received)"
    tm kill-session -t "$PANE"
    echo "ok: READY=1 once at $name, after the first frame"
done

# A start refused before the terminal is touched never says it is up.
PANE=refused
listen "$WORK/notify.sock"
rm -f st
start 80 25 "set -m; NOTIFY_SOCKET='$WORK/notify.sock' '$BIN' 2>err & wait \$!; echo \$? >st; exec cat"
wait_until "the refused start's end" test -s st
[[ $(cat st) == 1 ]] || fail "the background start ended with $(cat st): $(cat err)"
stop_listening "$WORK/notify.sock"
[[ $(received) == "bound END " ]] || fail "a refused start sent: $(received)"
tm kill-session -t "$PANE"
echo "ok: no READY=1 from a refused start"

# Names the lock cannot use: it locks all the same, and the socket beside it hears nothing.
long=/$(printf 'x%.0s' {1..120})
for name in notify.sock "$long"; do
    PANE=unusable
    listen "$WORK/notify.sock"
    start_quorl "$PANE" 80 25 "export NOTIFY_SOCKET='$name'"
    unlock_and_end
    stop_listening "$WORK/notify.sock"
    [[ $(received) == "bound END " ]] || fail "NOTIFY_SOCKET=${name:0:20}...: received $(received)"
    tm kill-session -t "$PANE"
done
echo "ok: relative and too long socket names lock and send nothing"
