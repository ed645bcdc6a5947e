#!/usr/bin/env bash
# A linker that cannot link the code layout (gold reads no INSERT in a script, lld no object of
# GCC's link-time optimisation) gets a plain link of the program, and the configuration says the
# layout does not apply, instead of a build that fails or a layout check that fails.
#   code_layout_linkers_test.sh SOURCE
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tried=0
for linker in gold lld; do
    command -v "ld.$linker" >/dev/null || { echo "note: no ld.$linker here"; continue; }
    build=$work/$linker
    log=$(cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DCMAKE_EXE_LINKER_FLAGS="-fuse-ld=$linker" 2>&1) ||
        { echo "$log"; echo "FAIL: $linker: the configuration failed"; exit 1; }
    grep -q 'The code layout does not apply' <<<"$log" ||
        { echo "$log"; echo "FAIL: $linker: no note that the code layout does not apply"; exit 1; }
    if grep -rq 'cold_code\.ld\|-flto' "$build/CMakeFiles/quorl.dir/link.txt"; then
        echo "FAIL: $linker: the program is still linked with the layout:"
        cat "$build/CMakeFiles/quorl.dir/link.txt"; exit 1
    fi
    echo "ok: $linker: the code layout does not apply, a plain link"
    tried=$((tried + 1))
done
((tried > 0)) || { echo "FAIL: neither gold nor lld to try"; exit 1; }
