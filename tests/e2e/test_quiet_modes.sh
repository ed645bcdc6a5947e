#!/usr/bin/env bash
# End to end in xterm under Xvfb: the terminal modes that make it send what nobody typed, left on
# as a program that died leaves them (mouse tracking and each of its encodings, focus events,
# bracketed paste, modifyOtherKeys 2), are off once the program has taken the terminal over, as
# xterm reports them (DECRQM, and XTQMODKEYS for modifyOtherKeys). After the run they stay off,
# but modifyOtherKeys, which is the terminal's own setting (1 here), comes back. tmux cannot
# show these: it keeps neither focus nor paste modes, nor the other encodings, in its formats.
source "$(dirname "$0")/hardening_lib.sh"

command -v xterm >/dev/null && command -v xvfb-run >/dev/null || skip "needs xterm and xvfb-run"

MODES="9 1000 1001 1002 1003 1004 1005 1006 1015 1016 2004"
# Every run sets one tracking mode, one encoding (xterm keeps one of each) and the rest.
PRESETS=("1000 1005" "1002 1006" "1003 1015" "9 1016")

# The shell in xterm: the modes set, read back, the program, the modes read back again. Each
# answer is waited for (its final byte), so each read ends with the terminal's own reply.
cat >inner.sh <<'INNER'
query() {
    local m ans
    stty raw -echo
    for m in $MODES; do
        printf '\e[?%s$p' "$m" >/dev/tty
        IFS= read -r -d y -t 5 ans </dev/tty || ans=none
        ans=${ans##*;}
        printf '%s=%s ' "$m" "${ans%\$}"
    done
    printf '\e[?4m' >/dev/tty
    IFS= read -r -d m -t 5 ans </dev/tty || ans=none
    printf 'keys=%s\n' "${ans##*;}"
    stty sane
}
for m in $PRESET 1004 2004; do printf '\e[?%sh' "$m"; done
printf '\e[>4;2m'
query >"$WORK/before.$RUN"
[ -z "$TYPE" ] || perl "$WORK/type.pl" "$BIN" $$ q w n &
"$BIN"
query >"$WORK/after.$RUN"
INNER

# Types the given keys with TIOCSTI, from inside the terminal's session, each once the lock
# (the child of the guard, the child of the given shell) waits in poll and has read the one
# before.
cat >type.pl <<'TYPE'
use strict;
my ($bin, $parent, @keys) = @ARGV;
# The guard may be the binary or its waiting program, run from a memory file.
sub child_of {
    my ($of, $guard) = @_;
    for my $dir (glob "/proc/[0-9]*") {
        my $exe = readlink "$dir/exe" // next;
        open my $st, '<', "$dir/stat" or next;
        my @f = split ' ', scalar <$st>;
        return $dir if ($exe eq $bin || ($guard && $exe eq '/memfd:quorl-guard (deleted)'))
            && $f[3] == $of;
    }
    return undef;
}
sub program {
    my $guard = child_of($parent, 1) or return undef;
    my ($pid) = $guard =~ m{(\d+)$};
    return child_of($pid);
}
sub rchar { open my $io, '<', "$_[0]/io" or return -1; while (<$io>) { return $1 if /^rchar: (\d+)/ } -1 }
sub waiting { open my $w, '<', "$_[0]/wchan" or return 0; my $c = <$w> // ''; $c =~ /poll/ }
my $p;
for (1 .. 400) { $p = program() and last; select undef, undef, undef, 0.05 }
die "no program\n" unless $p;
open my $tty, '+<', '/dev/tty' or die "tty: $!\n";
for my $key (@keys) {
    for (1 .. 400) { last if waiting($p); select undef, undef, undef, 0.05 }
    my $before = rchar($p);
    ioctl($tty, 0x5412, $key) or die "TIOCSTI: $!\n";
    for (1 .. 400) { last if rchar($p) > $before || !-e $p; select undef, undef, undef, 0.05 }
}
TYPE

# One xterm run: PRESET's modes on, the program killed (its guard, and the lock with it) once
# it waits for keys (it is locked), or, with TYPE, unlocked with q w and ended with n.
run_xterm() {
    local run=$1 preset=$2 type=${3:-} job
    RUN=$run PRESET=$preset TYPE=$type MODES=$MODES WORK=$WORK BIN=$BIN LC_ALL=C.UTF-8 \
        timeout 60 xvfb-run -a xterm -geometry 80x25 -xrm 'XTerm*modifyOtherKeys: 1' \
        -e bash "$WORK/inner.sh" 2>/dev/null &
    job=$!
    if [[ -z $type ]]; then
        wait_until "the program waiting in xterm" waiting "$job"
        kill -KILL "$(program_under "$job")"
    fi
    wait "$job" || fail "xterm ended with $?"
    [[ -s after.$run ]] || fail "run $run: no modes read after the program: $(cat "before.$run" 2>&1)"
}
waiting() { local pid; pid=$(lock_under "$1") && [[ $(cat /proc/"$pid"/wchan 2>/dev/null) == *poll* ]]; }

# What a run's reports must say: the preset modes set (1) and all others reset (2) before;
# everything reset after, modifyOtherKeys as given.
expected() {
    local set=$1 keys=$2 m out=
    for m in $MODES; do
        if [[ " $set " == *" $m "* ]]; then out+="$m=1 "; else out+="$m=2 "; fi
    done
    echo "${out}keys=$keys"
}
all_off() { expected "" "$1"; }

run=0
for preset in "${PRESETS[@]}"; do
    run=$((run + 1))
    run_xterm "$run" "$preset"
    [[ $(cat "before.$run") == $(expected "$preset 1004 2004" 2) ]] ||
        fail "modes $preset were not set before the program: $(cat "before.$run")"
    [[ $(cat "after.$run") == $(all_off 0) ]] ||
        fail "after the takeover with $preset on: $(cat "after.$run")"
done
echo "ok: every mouse mode and encoding, focus, paste and modifyOtherKeys off once locked"

# A whole run, unlocked by keys typed into the terminal: nothing comes back on but the
# terminal's own modifyOtherKeys.
if [[ $(id -u) != 0 && $(sysctl -n dev.tty.legacy_tiocsti 2>/dev/null) != 1 ]]; then
    skip_check "typing into xterm needs TIOCSTI (dev.tty.legacy_tiocsti=1, or root)"
else
    run_xterm typed "1000 1006" type
    [[ $(cat after.typed) == $(all_off 1) ]] || fail "after the run: $(cat after.typed)"
    [[ $(wc -c <log) == 32 ]] || fail "the run did not end with an unlock: log: $(cat -v log 2>&1)"
    echo "ok: after the run the modes stay off and modifyOtherKeys is the terminal's own again"
fi
