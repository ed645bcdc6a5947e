#!/usr/bin/env bash
# Checks of the committed documentation: the manual renders without a warning, the manual and
# the screen pictures are what the sources make now (else: run make docs and commit), and the
# README and the manual list every line a run leaves after it as the program writes it.
# Exit 77 means skipped (the tool the check needs is not installed).
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }

case "$1" in
manual-warnings)  # PAGE...
    command -v groff >/dev/null || { echo "skipped: groff is not installed"; exit 77; }
    shift
    for page in "$@"; do
        out=$(groff -ww -man -z "$page" 2>&1) || fail "groff failed on $page: $out"
        [[ -z $out ]] || fail "groff warns about $page: $out"
        # man's own path: the page as the manual viewer formats it, at a normal width.
        if command -v man >/dev/null; then
            out=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man failed on $page"
            [[ -z $out ]] || fail "man warns about $page: $out"
        fi
    done
    ;;
manual-current)  # GENERATED COMMITTED
    [[ -f $2 ]] || { echo "skipped: scdoc is not installed, nothing generated"; exit 77; }
    # The generator names its own version in a comment line, which may differ between machines.
    diff <(grep -v '^\.\\"' "$2") <(grep -v '^\.\\"' "$3") >&2 ||
        fail "docs/quorl.1 is not what docs/quorl.1.scd gives: run make docs and commit it"
    ;;
picture-current)  # TOOL SHOT COMMITTED
    diff <("$2" "$3") "$4" >/dev/null ||
        fail "$4 is not what the program draws now: run make docs and commit it"
    ;;
notes-readme)  # TOOL README: the block under "Lines after the run", the examples one by one
    block=$(awk '/^### Lines after the run/ {s = 1} s && /^```/ {if (n++) exit; next} s && n' "$3")
    diff <("$2" examples) <(printf '%s\n' "$block") >&2 ||
        fail "$3: the lines after the run are not those the program writes (< program, > README)"
    ;;
notes-manual)  # TOOL PAGE: the quoted lines of DIAGNOSTICS (in the scdoc source), each shape
    section=$(awk '/^# / {s = ($0 == "# DIAGNOSTICS")} s' "$3" | tr '\n' ' ' | tr -s ' ')
    diff <("$2" shapes) <(grep -o '"quorl[^"]*"' <<<"$section" | sed 's/^"//; s/"$//') >&2 ||
        fail "$3: DIAGNOSTICS does not list the lines the program writes (< program, > manual)"
    ;;
*)
    fail "unknown check $1"
    ;;
esac
echo "ok"
