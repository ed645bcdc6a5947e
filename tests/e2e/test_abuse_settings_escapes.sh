#!/usr/bin/env bash
# End to end in tmux: settings texts made of ESC sequences, OSC and DCS strings and every other
# control byte are shown as code page 437 glyphs; the bytes sent to the terminal, on the lock
# screen and in the alarm, hold no control sequence the renderer did not make itself.
source "$(dirname "$0")/hardening_lib.sh"

# Twenty records; CR, LF and 26 would end a record or the file, so every other byte is used.
line() { printf "$1"'\r\n'; }
{
    line 'EVIL\e[2J\e[?1049h\e]0;owned\a'
    line '\e]52;c;cGFzc3dk\e\\\eP1$q\e\\'
    line '\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0b\x0c\x0e\x0f\x10\x11\x12'
    line '\x13\x14\x15\x16\x17\x18\x19\x1b\x1c\x1d\x1e\x1f\x7f'
    line '\x9b31m\x9d0;x\x9c\x90\x84\x85\x8d\x8e\x8f\x9e\x9f'
    line '\e[31m\e[5m\e[8m\e(0\e#8\ec'
    line '\e[6n\e[>c\e[21t\e]2;t\e\\'
    line '\xff\xfe\xc3\x28\x80\xbf'
    line ''
    line 'ESCAPES END'
    line 30; line 166; line 172; line 53; line off
    line 'T1\e]0;alarm\a\e[2J'
    line 'T2\x07\x07\x1b[?25h\x9b2J'
    line 'T3\x01\x1b\x7f'
    line 1; line 7
} >quorl.dat

PANE=escapes
rm -f "$WORK/status.$PANE"
start 80 25 "until [ -e go ]; do sleep 0.02; done; '$BIN'; echo \$? >'$WORK/status.$PANE'"
# Everything the program writes, from its first byte.
tm pipe-pane -O -t "$PANE" "cat >'$WORK/output'"
touch go
wait_for '║ +EVIL←\[2J←\[\?1049h←\]0;owned• +║'
wait_for '║ +ESCAPES END +║'
keys a b c
wait_for 'SAFETY ON'
wait_for 'T1←\]0;alarm•←\[2J'
tm pipe-pane -t "$PANE"
report=$(perl "$HERE/scan_output.pl" <"$WORK/output") || fail "$report"
echo "ok: $report"
