#!/usr/bin/env bash
# End to end: the short options, -C DIR, the options in any order and --, and --test-sound on
# the real binary.
# -C moves the three files into DIR and a DIR that cannot be used is refused before the terminal
# is touched; --test-sound plays through the output an alarm would use (here ALSA's file device,
# set up through $HOME/.asoundrc) and touches no file, and with neither a card nor a terminal says
# that nothing played (status 1); --all off a virtual console is refused before the terminal is
# touched; a failed write on standard output is exit 1.
source "$(dirname "$0")/tmux_lib.sh"

mkdir run locked && cd run

# The short forms print what the long ones do.
[[ $("$BIN" -h) == "$("$BIN" --help)" ]] || fail "-h is not --help"
[[ $("$BIN" -V) == "$("$BIN" --version)" ]] || fail "-V is not --version"

# Standard output that cannot be written: status 1 and a message on standard error.
for arg in --help -V; do
    status=0
    "$BIN" "$arg" >/dev/full 2>"$WORK/err" || status=$?
    [[ $status -eq 1 ]] || fail "$arg >/dev/full exited $status"
    grep -q 'write error' "$WORK/err" || fail "$arg >/dev/full: $(cat "$WORK/err")"
done

# The options in any order, and -- ends them: --test-sound then -C changes directory first
# (and is refused there, before any sound), and after -- nothing is an option.
status=0
"$BIN" --test-sound -C "$WORK/missing" </dev/null >"$WORK/out" 2>"$WORK/err" || status=$?
[[ $status == 2 && ! -s $WORK/out ]] || fail "--test-sound -C: status $status"
grep -q "cannot change to directory '$WORK/missing': No such file" "$WORK/err" || fail "--test-sound -C: $(cat "$WORK/err")"
status=0
"$BIN" -- --help </dev/null >"$WORK/out" 2>"$WORK/err" || status=$?
[[ $status == 2 && ! -s $WORK/out ]] || fail "-- --help: status $status"
grep -q "unexpected argument '--help'" "$WORK/err" || fail "-- --help: $(cat "$WORK/err")"
# A relative directory is named with the one it was looked for in.
status=0
"$BIN" -C nowhere </dev/null 2>"$WORK/err" || status=$?
[[ $status == 2 && $(cat "$WORK/err") == "quorl: cannot change to directory 'nowhere' in $(pwd -P): No such file or directory" ]] ||
    fail "-C nowhere: status $status, $(cat "$WORK/err")"

# Refusals before the terminal: the shell's earlier output stays, nothing is created.
touch "$WORK/plain-file"
start 200 25 "echo BEFORE; '$BIN' -C '$WORK/missing'; echo \"EXIT=\$?\"; \
'$BIN' --directory '$WORK/plain-file'; echo \"EXIT=\$?\"; '$BIN' --all; echo \"EXIT=\$?\"; sleep 60"
wait_for '^EXIT=.*'
for _ in $(seq 1 200); do [[ $(screen | grep -c '^EXIT=') -eq 3 ]] && break; sleep 0.05; done
s=$(screen)
grep -q '^BEFORE$' <<<"$s" || fail "earlier output gone"
grep -q "cannot change to directory '$WORK/missing': No such file" <<<"$s" || fail "no refusal of the missing directory"
grep -q "cannot change to directory '$WORK/plain-file': Not a directory" <<<"$s" || fail "no refusal of the file"
# --all on a pseudo-terminal, even as root: every console cannot be held from here.
grep -q "^quorl --all locks every virtual console and must run on one" <<<"$s" || fail "no refusal of --all"
[[ $(grep '^EXIT=' <<<"$s" | tr '\n' ' ') == "EXIT=2 EXIT=2 EXIT=1 " ]] || fail "statuses"
[[ -z $(ls -A) && -z $(ls -A ../locked) ]] || fail "files appeared: $(ls -A . ../locked)"
tm kill-session -t "$PANE"

# -C DIR: the unlock record goes to DIR, nothing to the directory quorl was started in.
# The shell records the exit status: under load tmux may mark the pane dead without one.
start 80 25 "'$BIN' -C ../locked --; echo \$? >'$WORK/status'"
wait_for 'Quorl Ver-5'
keys q
keys w
wait_for '^Press any key to continue'
keys n
for _ in $(seq 1 400); do [[ -s $WORK/status ]] && break; sleep 0.05; done
[[ $(cat "$WORK/status" 2>/dev/null) == 0 ]] || fail "exit status '$(cat "$WORK/status" 2>/dev/null)'"
[[ $(head -c 11 ../locked/log) == "System On  " ]] || fail "log in DIR: $(cat -v ../locked/log)"
[[ -z $(ls -A) ]] || fail "files in the starting directory: $(ls -A)"
tm kill-session -t "$PANE"

# --test-sound through the default device that $HOME/.asoundrc makes a WAV file.
mkdir "$WORK/home"
cat >"$WORK/home/.asoundrc" <<ASOUND
pcm.!default { type file; slave.pcm "null"; file "$WORK/sound.wav"; format "wav" }
ASOUND
# Without a controlling terminal (setsid), so only the card can play.
status=0
out=$(HOME="$WORK/home" setsid -w "$BIN" --test-sound </dev/null 2>"$WORK/err") || status=$?
NOTHING_PLAYED="quorl: no output could play the alarm tune and the beep: no sound card or console speaker, and no terminal to ring the bell on"
if [[ $out == *"sound card through ALSA" ]]; then
    [[ $status == 0 && ! -s "$WORK/err" ]] || fail "--test-sound: status $status, $(cat "$WORK/err")"
    # 0.74 s of tune and 0.25 s of beep, 16-bit mono at 48 kHz, after the 44-byte header.
    size=$(stat -c %s "$WORK/sound.wav")
    [[ $size -eq $((44 + 2 * (35500 + 12000))) ]] || fail "recorded $size bytes"
else
    # A build without ALSA: nothing could play, and it says so.
    [[ $status == 1 && -z $out && $(cat "$WORK/err") == "$NOTHING_PLAYED" ]] ||
        fail "--test-sound: status $status, '$out', $(cat "$WORK/err")"
fi

# No card and no terminal: no bell was written anywhere, so nothing played: status 1.
printf 'pcm.!default { type hw; card 97 }\n' >"$WORK/home/.asoundrc"
status=0
out=$(HOME="$WORK/home" setsid -w "$BIN" --test-sound </dev/null 2>"$WORK/err") || status=$?
[[ $status == 1 && -z $out ]] || fail "no output: status $status, '$out'"
[[ $(cat "$WORK/err") == "$NOTHING_PLAYED" ]] || fail "no output: $(cat -v "$WORK/err")"

# A default device that cannot open: on a terminal that is no virtual console, the bell.
start 200 25 "HOME='$WORK/home' '$BIN' --test-sound; echo \"EXIT=\$?\"; sleep 60"
wait_for '^EXIT='
s=$(screen)
grep -q '^quorl: the alarm tune and the beep went to the terminal bell$' <<<"$s" || fail "bell not named"
grep -q '^EXIT=0$' <<<"$s" || fail "status"
[[ -z $(ls -A) ]] || fail "files appeared: $(ls -A)"
echo ok
