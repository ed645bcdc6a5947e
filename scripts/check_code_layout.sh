#!/usr/bin/env bash
# Holds the program's code layout to what keeps the waiting lock's resident memory small: the
# segments aligned to the kernel's 64 KiB mapping windows, the code the waiting lock never runs
# in .text.cold after the rest, and the rest (from the start of the code segment to the end of
# .text) inside one window; and every pattern of .text.cold in the linker script took in code,
# read from the link map, so that a pattern left behind by a renamed file fails rather than
# lets that code drift back into the window.
#   check_code_layout.sh PROGRAM MAP
set -euo pipefail
program=$1 map=$2
window=$((0x10000))

sections=$(readelf -SW "$program")
field() {  # field SECTION COLUMN: address (1) or size (3) of a section, from readelf -SW
    awk -v name="$1" -v col="$2" '{ sub(/^ *\[ *[0-9]+\] */, "") }
        $1 == name { print "0x" $(2 + col); exit }' <<<"$sections"
}
text_addr=$(field .text 1); text_size=$(field .text 3)
cold_addr=$(field .text.cold 1); cold_size=$(field .text.cold 3)
[[ -n $text_addr && -n $cold_addr ]] || { echo "FAIL: $program has no .text.cold section"; exit 1; }

loads=$(readelf -lW "$program" | awk '$1 == "LOAD"')
bad_align=$(awk '$NF != "0x10000"' <<<"$loads")
[[ -z $bad_align ]] || { echo "FAIL: segments not aligned to 64 KiB:"; echo "$bad_align"; exit 1; }
code_start=$(awk '/ R E / { print $3; exit }' <<<"$loads")

hot_end=$((text_addr + text_size))
window_end=$(( (code_start / window + 1) * window ))
printf 'code segment at %#x, .text ends at %#x (window ends at %#x), .text.cold %#x + %d bytes\n' \
    "$code_start" "$hot_end" "$window_end" "$cold_addr" "$((cold_size))"
(( cold_addr >= hot_end )) || { echo "FAIL: .text.cold lies before .text"; exit 1; }
(( hot_end <= window_end )) ||
    { echo "FAIL: the code the lock runs ends $((hot_end - window_end)) bytes past its 64 KiB window"; exit 1; }
echo "ok: $((window_end - hot_end)) bytes left in the window"

# The map lists each input statement of .text.cold (" *pattern(sections)") followed by the input
# sections it placed: the name, then the address, size and file on the same line or, after a
# long name, on the next; symbols follow on lines of their own.
empty=$(awk '
    /^\.text\.cold/ { inside = 1; next }
    inside && /^[^ ]/ { inside = 0 }
    !inside { next }
    function close_pattern() { if (pattern != "" && !bytes) print pattern }
    function nonzero(hex) { return hex ~ /^0x0*[1-9a-f]/ }
    /^ \*/ && !/^ \*fill\*/ { close_pattern(); pattern = substr($0, 2); bytes = 0; named = 0; next }
    named { if ($2 ~ /^0x/) bytes += nonzero($2); named = 0; next }
    /^ [^ *]/ { if (NF == 1) named = 1; else if ($2 ~ /^0x/) bytes += nonzero($3); next }
    END { close_pattern() }' "$map")
# With the shared C++ runtime (QUORL_STATIC_RUNTIME off) there is no runtime archive to take from.
if readelf -dW "$program" | grep -q 'NEEDED.*\[libstdc++'; then
    empty=$(grep -v -e '^\*libstdc++\.a:' -e '^\*libgcc_eh\.a:' <<<"$empty" || true)
fi
[[ -n $(grep -m1 '^\.text\.cold' "$map") ]] || { echo "FAIL: $map has no .text.cold"; exit 1; }
[[ -z $empty ]] || { echo "FAIL: these patterns of .text.cold took in nothing:"; echo "$empty"; exit 1; }
echo "ok: every pattern of .text.cold took in code"
