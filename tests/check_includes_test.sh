#!/usr/bin/env bash
# The include check passes on the tree as it is and fails on each kind of climb: the platform
# reaching up, the conversions reaching the settings, the settings reaching a screen, one screen
# reaching into another past its named painters, a screen reaching the driver, any floor below
# the system's reaching an adapter there or a system interface of its own; and the order
# it holds is the one src/floors.txt gives: with two floors swapped there, the include that
# was fine climbs.
set -euo pipefail
HERE=$(cd "$(dirname "$0")/.." && pwd)
CHECK=$HERE/scripts/check_includes.sh
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

bash "$CHECK" "$HERE" >/dev/null || { echo "FAIL: the tree itself does not pass"; exit 1; }

climbs=(
    "src/platform/console.h app/driver.h"
    "src/platform/terminal/key_decoder.cpp core/program.h"
    "src/platform/console.cpp system/clock.h"
    "src/screens/lock/lock_loop.cpp system/terminal/handover.h"
    "src/core/box.cpp system/posix_files.h"
    "src/app/driver.cpp system/terminal/terminal.h"
    "src/screens/alarm/alarm.cpp <unistd.h>"
    "src/platform/terminal/terminal_writer.cpp <sys/ioctl.h>"
    "src/app/run_notes.cpp <clocale>"
    "tests/support/memory_platform.cpp system/random.h"
    "src/text/text.cpp settings/settings.h"
    "src/settings/settings.cpp core/box.h"
    "src/core/box.cpp screens/lock/lock_screen.h"
    "src/screens/lock/lock_loop.cpp screens/editor/screens.h"
    "src/screens/editor/previews.cpp screens/alarm/alarm.h"
    "src/screens/alarm/alarm.cpp app/driver.h"
    "tests/support/memory_platform.h core/program.h"
)
for climb in "${climbs[@]}"; do
    read -r file header <<<"$climb"
    rm -rf "$WORK/tree" && mkdir -p "$WORK/tree/tests"
    cp -r "$HERE/src" "$WORK/tree/src"
    cp -r "$HERE/tests/support" "$WORK/tree/tests/support"
    if [[ $header == '<'* ]]; then
        printf '#include %s\n' "$header" >>"$WORK/tree/$file"
    else
        printf '#include "%s"\n' "$header" >>"$WORK/tree/$file"
    fi
    if bash "$CHECK" "$WORK/tree" >/dev/null 2>&1; then
        echo "FAIL: $file including $header passed"
        exit 1
    fi
    echo "ok: $file including $header is refused"
done

rm -rf "$WORK/tree" && mkdir -p "$WORK/tree/tests"
cp -r "$HERE/src" "$WORK/tree/src"
cp -r "$HERE/tests/support" "$WORK/tree/tests/support"
sed -i -e 's/^text /TEXT /' -e 's/^settings /text /' -e 's/^TEXT /settings /' "$WORK/tree/src/floors.txt"
if out=$(bash "$CHECK" "$WORK/tree" 2>&1); then
    echo "FAIL: with settings below text in src/floors.txt the tree still passed"
    exit 1
fi
grep -q 'src/settings/settings.cpp: includes "text/text.h"' <<<"$out" ||
    { echo "$out"; echo "FAIL: settings.cpp including text/text.h not refused"; exit 1; }
echo "ok: the floors' order is read from src/floors.txt"
