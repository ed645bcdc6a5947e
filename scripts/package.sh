#!/usr/bin/env bash
# make package: the Debian package, built by debian/rules (dpkg-buildpackage -us -uc, the source
# package with it) in a copy of the source tree under BUILD/deb, since dpkg-buildpackage leaves
# its files inside the tree and writes the packages beside it; the .deb is then copied into BUILD
# (the source package stays in BUILD/deb). The maintainer is
# taken from DEBFULLNAME and DEBEMAIL when they are set, otherwise debian/control's stands.
#   package.sh BUILD JOBS
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m -- "$1")
jobs=$2
version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
out=$build/deb
src=$out/quorl-$version

# The files of the source tree, not its builds: git's list where there is one.
source_files() {
    if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git -C "$top" ls-files -z --cached --others --exclude-standard
    else
        (cd "$top" && find . -path './build*' -prune -o -path ./.git -prune -o ! -type d -print0)
    fi
}

# DEBEMAIL may hold the name as well ("Name <address>"), as dch reads it.
maintainer() {
    local email=${DEBEMAIL:-}
    if [[ $email == *'<'*'>'* ]]; then
        echo "$email"
    else
        echo "${DEBFULLNAME:-quorl developers} <${email:-quorl-maintainers@example.org}>"
    fi
}

rm -rf "$out"
mkdir -p "$src"
(cd "$top" && source_files | tar --null -T - --ignore-failed-read -cf -) 2>/dev/null | tar -x -C "$src"
if [[ -n ${DEBFULLNAME:-}${DEBEMAIL:-} ]]; then
    # Through the environment, so no character of the name is read as a pattern's.
    export QUORL_MAINTAINER_NAME
    QUORL_MAINTAINER_NAME=$(maintainer)
    perl -pi -e 's/^Maintainer: .*/Maintainer: $ENV{QUORL_MAINTAINER_NAME}/' "$src/debian/control"
    perl -pi -e '$done ||= s/^ -- .*?  (.*)$/ -- $ENV{QUORL_MAINTAINER_NAME}  $1/' \
        "$src/debian/changelog"
fi

[[ ${DEB_BUILD_OPTIONS:-} == *parallel=* ]] ||
    export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$jobs"
echo "building the Debian package in $src (log: $out/build.log)"
# The source package as well (the .dsc and its tarball beside the .deb), which an archive takes.
if ! (cd "$src" && dpkg-buildpackage -us -uc) >"$out/build.log" 2>&1; then
    tail -n 60 "$out/build.log" >&2
    echo "the package build failed: the whole log is $out/build.log" >&2
    exit 1
fi
grep -E '^[0-9]+% tests passed|^Total Test time' "$out/build.log" || true
deb=$(ls "$out"/quorl_"$version"_*.deb)
cp "$deb" "$build/"
echo "$build/$(basename "$deb")"
