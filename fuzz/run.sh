#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own build directory and runs each for a
# bounded time, all at once; fails on any crash, leak, timeout or sanitizer report.
# Usage: fuzz/run.sh BUILD_DIR SECONDS_EACH [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-fuzz}
SECONDS_EACH=${2:-60}
JOBS=${3:-$(nproc)}
TARGETS=(fuzz_settings fuzz_key_decoder fuzz_line_input fuzz_numeric)

have_fuzzer() {
    command -v clang++ >/dev/null &&
        echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
            clang++ -x c++ -fsanitize=fuzzer - -o /dev/null 2>/dev/null
}
if ! have_fuzzer; then
    if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends clang libclang-rt-dev
    else
        echo "fuzzing needs clang with libFuzzer: sudo apt-get install clang libclang-rt-dev" >&2
        exit 1
    fi
fi

cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DQUORL_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target "${TARGETS[@]}"

# New inputs go to a scratch corpus; the seeds in the repository stay as they are. Crash
# reproducers are kept in the build directory.
RUNS="$BUILD/fuzz-runs"
rm -rf "$RUNS" && mkdir -p "$RUNS"
pids=()
for t in "${TARGETS[@]}"; do
    name=${t#fuzz_}
    mkdir -p "$RUNS/$name/corpus"
    "$BUILD/fuzz/$t" "$RUNS/$name/corpus" "fuzz/corpus/$name" \
        -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
        -print_final_stats=1 -artifact_prefix="$RUNS/$name/" >"$RUNS/$name/log" 2>&1 &
    pids+=($!)
done
status=0
for i in "${!TARGETS[@]}"; do
    name=${TARGETS[$i]#fuzz_}
    if wait "${pids[$i]}"; then result=ok; else result=FAILED; status=1; fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$RUNS/$name/log" | tail -1)
    echo "fuzz $name: ${runs:-?} executions in ${SECONDS_EACH} s, $result"
    if [ "$result" != ok ]; then
        grep -E 'ERROR|SUMMARY|==[0-9]+==|^[a-z ]+: ' "$RUNS/$name/log" | head -20 >&2 || true
        ls "$RUNS/$name"/crash-* "$RUNS/$name"/leak-* "$RUNS/$name"/timeout-* 2>/dev/null >&2 || true
    fi
done
exit $status
