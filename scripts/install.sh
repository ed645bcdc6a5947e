#!/usr/bin/env bash
# make install and make uninstall. install puts the program and its manual page under PREFIX
# (staged under DESTDIR when it is set) and lists in BUILD/installed.txt every file it installed
# and every directory it had to create; uninstall removes exactly those files, then those
# directories when they are left empty. CMake's own install_manifest.txt is not used: packaging
# with cpack rewrites it with the paths of the package's staging tree.
set -euo pipefail

usage() { echo "usage: $0 install BUILD PREFIX | uninstall BUILD" >&2; exit 2; }
[[ $# -ge 2 ]] || usage
action=$1 build=$2
list="$build/installed.txt"
destdir=${DESTDIR:-}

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
        for f in "${files[@]}"; do printf 'file %s\n' "$f"; done
        # Deepest first, so each directory is empty of its own subdirectories when reached.
        for d in "${!created[@]}"; do printf '%s\n' "$d"; done |
            awk '{ print gsub("/", "/") "\t" $0 }' | LC_ALL=C sort -rn | cut -f2- |
            sed 's|^|dir |'
    } >"$list"
    ;;
uninstall)
    [[ -f $list ]] || { echo "nothing to uninstall: no $list (run make install first)" >&2; exit 1; }
    while IFS= read -r line || [[ -n $line ]]; do
        path=${line#* }
        case $line in
        file\ *) rm -fv -- "$destdir$path" ;;
        dir\ *) rmdir -v -- "$destdir$path" 2>/dev/null || true ;;  # kept when not empty
        esac
    done <"$list"
    rm -f -- "$list"
    ;;
*) usage ;;
esac
