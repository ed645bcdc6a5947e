#!/usr/bin/env bash
# make install and make uninstall. install puts what is built (the program and its manual page)
# under PREFIX, staged under DESTDIR when it is set, and keeps a record of each install in
# BUILD/installs/: the DESTDIR, the PREFIX, every file it installed and every directory it had
# to create. uninstall, given the same DESTDIR, removes exactly those files of every install
# recorded, then those directories when they are left empty; with no record left (make clean
# removed it) it names the files to remove by hand. CMake's own install_manifest.txt is not used:
# any later cmake --install rewrites it.
#   install.sh install BUILD PREFIX | uninstall BUILD PREFIX
set -euo pipefail

usage() { echo "usage: $0 install BUILD PREFIX | uninstall BUILD PREFIX" >&2; exit 2; }
[[ $# -eq 3 ]] || usage
action=$1 build=$2
prefix=$(realpath -m -- "$3")
top=$(cd "$(dirname "$0")/.." && pwd)
records="$build/installs"
legacy="$build/installed.txt"  # the single record of earlier versions
destdir=${DESTDIR:+$(realpath -m -- "$DESTDIR")}
shown() { [[ -n $1 ]] && echo "DESTDIR=$1" || echo "no DESTDIR"; }

# What an install puts under PREFIX, as the CMake install rules have it: checked at every install,
# so that the files named for removal by hand are the ones installed.
LAYOUT=(bin/quorl share/man/man1/quorl.1)

# The tree's owner builds and owns what is in BUILD: run as root (sudo make install), nothing in
# the tree is made or written as root.
owner_uid=$(stat -c %u "$top")
owner_gid=$(stat -c %g "$top")
as_owner() {
    if [[ $(id -u) == 0 && $owner_uid != 0 ]]; then
        setpriv --reuid="$owner_uid" --regid="$owner_gid" --clear-groups -- "$@"
    else
        "$@"
    fi
}
owned() { [[ $(id -u) != 0 ]] || chown -h "$owner_uid:$owner_gid" -- "$@"; }

# The first directory on the way to $1 that exists, and whether this user may write there.
writable() {
    local d=$1
    while [[ ! -e $d ]]; do d=$(dirname "$d"); done
    [[ -w $d ]]
}

refuse_unwritable() {
    local where=$1
    {
        echo "quorl: cannot install under $where: $(id -un) may not write there."
        if command -v sudo >/dev/null; then
            echo "  For everyone: sudo make install"
        else
            echo "  For everyone: as root (su - gives a root shell), make install"
        fi
        echo "  For you alone: make install PREFIX=$HOME/.local (the program in $HOME/.local/bin," \
             "on the PATH of a new login; man finds its page from there)"
    } >&2
    exit 1
}

install_files() {
    writable "$destdir$prefix" || refuse_unwritable "$destdir$prefix"
    # What is built is installed: a build left behind the sources is brought up to date by the
    # tree's owner, and a tree never built is built first, by the owner too.
    if [[ -x $build/quorl && -f $build/CMakeCache.txt ]]; then
        as_owner cmake --build "$build" -j "$(nproc)" >/dev/null
    else
        as_owner make --no-print-directory -C "$top" build BUILD="$build"
    fi
    # Installed once into a scratch tree to learn the paths, so the directories that do not
    # exist yet are known before the real install creates them.
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    DESTDIR="$scratch" cmake --install "$build" --prefix "$prefix" >/dev/null
    mapfile -t files < <(cd "$scratch" && find . ! -type d | sed 's|^\.||' | LC_ALL=C sort)
    local expected
    expected=$(for f in "${LAYOUT[@]}"; do printf '%s/%s\n' "${prefix%/}" "$f"; done | LC_ALL=C sort)
    if [[ $(printf '%s\n' "${files[@]}") != "$expected" ]]; then
        echo "scripts/install.sh: LAYOUT is not what the CMake install rules install:" \
             "${files[*]}" >&2
        exit 1
    fi
    declare -A created=()
    for f in "${files[@]}"; do
        d=$(dirname "$f")
        while [[ $d != / && ! -e "$destdir$d" ]]; do
            created[$d]=1
            d=$(dirname "$d")
        done
    done
    DESTDIR="$destdir" cmake --install "$build" --prefix "$prefix"
    [[ ! -e $build/install_manifest.txt ]] || owned "$build/install_manifest.txt"
    # One record for each DESTDIR and PREFIX: installing there again replaces it.
    mkdir -p "$records"
    owned "$records"
    local record
    record="$records/$(printf '%s\0%s' "$destdir" "$prefix" | sha256sum | cut -c1-16).txt"
    {
        printf 'destdir %s\n' "$destdir"
        printf 'prefix %s\n' "$prefix"
        for f in "${files[@]}"; do printf 'file %s\n' "$f"; done
        # Deepest first, so each directory is empty of its own subdirectories when reached.
        for d in "${!created[@]}"; do printf '%s\n' "$d"; done |
            awk '{ print gsub("/", "/") "\t" $0 }' | LC_ALL=C sort -rn | cut -f2- |
            sed 's|^|dir |'
    } >"$record"
    owned "$record"
}

# With no record: the files of the layout under PREFIX that are there, to remove by hand.
by_hand() {
    local left=() f
    for f in "${LAYOUT[@]}"; do
        [[ -e $destdir${prefix%/}/$f ]] && left+=("$destdir${prefix%/}/$f")
    done
    {
        echo "quorl: nothing removed: no record of an install in $records (make clean removes it)."
        if [[ ${#left[@]} -gt 0 ]]; then
            echo "  quorl's files under $destdir$prefix, to remove by hand:"
            echo "  rm$(printf ' %q' "${left[@]}")"
        else
            echo "  Nothing of quorl's is under $destdir$prefix."
        fi
        echo "  Installed under another PREFIX: make uninstall PREFIX=DIR names its files."
    } >&2
    exit 1
}

# Whether this user may remove every file of a record that is still there.
removable() {
    local line path
    while IFS= read -r line || [[ -n $line ]]; do
        path=$destdir${line#* }
        [[ $line != file\ * || ! -e $path || -w $(dirname "$path") ]] || return 1
    done <"$1"
}

uninstall_files() {
    local all=() mine=() others=() record recorded
    [[ ! -f $legacy ]] || all+=("$legacy")
    [[ ! -d $records ]] || mapfile -t -O ${#all[@]} all < <(find "$records" -name '*.txt' | LC_ALL=C sort)
    [[ ${#all[@]} -gt 0 ]] || by_hand
    # Under another DESTDIR the same paths name other files (with none, the system's own).
    for record in "${all[@]}"; do
        recorded=$(sed -n 's/^destdir //p' "$record")
        if [[ $recorded == "$destdir" ]]; then mine+=("$record"); else others+=("$recorded"); fi
    done
    if [[ ${#mine[@]} -eq 0 ]]; then
        local with=() d
        while IFS= read -r d; do with+=("$(shown "$d")"); done < <(printf '%s\n' "${others[@]}" | sort -u)
        echo "nothing removed: make install put the files in place with ${with[*]/%/;}" \
             "this uninstall has $(shown "$destdir"); run it with the same DESTDIR" >&2
        exit 1
    fi
    local kept=0
    for record in "${mine[@]}"; do
        # An install this user cannot take away (root's, under /usr/local) is left whole, with
        # its record, instead of half removed.
        if ! removable "$record"; then
            echo "quorl: $(id -un) may not remove the install under" \
                 "$destdir$(sed -n 's/^prefix //p' "$record"): sudo make uninstall" >&2
            kept=1
            continue
        fi
        while IFS= read -r line || [[ -n $line ]]; do
            path=$destdir${line#* }
            case $line in
            file\ *) rm -fv -- "$path" ;;
            # A directory something else has filled since is kept, and not named.
            dir\ *) rmdir -- "$path" 2>/dev/null && echo "removed directory '$path'" || true ;;
            esac
        done <"$record"
        rm -f -- "$record"
    done
    rmdir -- "$records" 2>/dev/null || true
    for recorded in "${others[@]}"; do
        echo "kept the record of an install with $(shown "$recorded"):" \
             "make uninstall DESTDIR=$recorded removes it" >&2
    done
    return "$kept"
}

case $action in
install) install_files ;;
uninstall) uninstall_files ;;
*) usage ;;
esac
