#!/usr/bin/env bash
# Holds the program's code layout (src/cold_code.ld) to what keeps the waiting lock's resident
# memory small: the segments aligned to the kernel's 64 KiB mapping windows, the cold code in
# .text.cold after the rest, and the rest (from the start of the code segment to the end of
# .text) inside one window. Reads the section and segment headers alone, which every linker
# writes the same way.
#   check_code_layout.sh PROGRAM
set -euo pipefail
program=$1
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
