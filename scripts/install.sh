#!/usr/bin/env bash
# make install and make uninstall. install puts the program and its manual page under PREFIX
# (staged under DESTDIR when it is set) and lists in BUILD/installed.txt the DESTDIR, every file
# it installed and every directory it had to create; uninstall, given the same DESTDIR, removes
# exactly those files, then those directories when they are left empty. CMake's own
# install_manifest.txt is not used: any later cmake --install rewrites it.
set -euo pipefail

usage() { echo "usage: $0 install BUILD PREFIX | uninstall BUILD" >&2; exit 2; }
[[ $# -ge 2 ]] || usage
action=$1 build=$2
list="$build/installed.txt"
destdir=${DESTDIR:+$(realpath -m -- "$DESTDIR")}
shown() { [[ -n $1 ]] && echo "DESTDIR=$1" || echo "no DESTDIR"; }

case $action in
install)
    [[ $# -eq 3 ]] || usage
    prefix=$(realpath -m -- "$3")
    # Installed once into a scratch tree to learn the paths, so the directories that do not
    # exist yet are known before the real install creates them.
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    DESTDIR="$scratch" cmake --install "$build" --prefix "$prefix" >/dev/null
    mapfile -t files < <(cd "$scratch" && find . ! -type d | sed 's|^\.||' | LC_ALL=C sort)
    declare -A created=()
    for f in "${files[@]}"; do
        d=$(dirname "$f")
        while [[ $d != / && ! -e "$destdir$d" ]]; do
            created[$d]=1
            d=$(dirname "$d")
        done
    done
    DESTDIR="$destdir" cmake --install "$build" --prefix "$prefix"
    {
        printf 'destdir %s\n' "$destdir"
        for f in "${files[@]}"; do printf 'file %s\n' "$f"; done
        # Deepest first, so each directory is empty of its own subdirectories when reached.
        for d in "${!created[@]}"; do printf '%s\n' "$d"; done |
            awk '{ print gsub("/", "/") "\t" $0 }' | LC_ALL=C sort -rn | cut -f2- |
            sed 's|^|dir |'
    } >"$list"
    ;;
uninstall)
    [[ -f $list ]] || { echo "nothing to uninstall: no $list (run make install first)" >&2; exit 1; }
    # Under another DESTDIR the same paths name other files (with none, the system's own).
    recorded=$(sed -n 's/^destdir //p' "$list")
    if [[ $recorded != "$destdir" ]]; then
        echo "nothing removed: make install put the files in place with $(shown "$recorded")," \
            "this uninstall has $(shown "$destdir"); run it with the same DESTDIR" >&2
        exit 1
    fi
    while IFS= read -r line || [[ -n $line ]]; do
        path=$destdir${line#* }
        case $line in
        file\ *) rm -fv -- "$path" ;;
        # A directory something else has filled since is kept, and not named.
        dir\ *) rmdir -- "$path" 2>/dev/null && echo "removed directory '$path'" || true ;;
        esac
    done <"$list"
    rm -f -- "$list"
    ;;
*) usage ;;
esac
