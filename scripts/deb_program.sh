#!/usr/bin/env bash
# The program as the Debian package builds it, for the benchmark's rows beside the static build:
# debhelper's CMake configuration (build type None; Debian's flags from dpkg-buildflags with the
# maintainer options debian/rules exports, the preprocessor's flags appended to the compiler's
# as debhelper does for CMake; CMake's defaults otherwise, as debian/rules keeps them), then
# stripped as dh_strip strips it. Only the program is built, so this costs one compile of it.
#   deb_program.sh BUILD_DIR JOBS      gives BUILD_DIR/quorl
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
jobs=$2

DEB_BUILD_MAINT_OPTIONS=$(sed -n 's/^export DEB_BUILD_MAINT_OPTIONS = //p' "$top/debian/rules")
[[ -n $DEB_BUILD_MAINT_OPTIONS ]] || { echo "debian/rules exports no DEB_BUILD_MAINT_OPTIONS" >&2; exit 1; }
export DEB_BUILD_MAINT_OPTIONS
flags() { dpkg-buildflags --get "$1"; }

# The flags on the command line rather than in CXXFLAGS, which CMake reads only when it first
# configures the directory: a change of them reaches the next run too.
cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF \
    -DCMAKE_CXX_FLAGS="$(flags CXXFLAGS) $(flags CPPFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" >/dev/null
cmake --build "$dir" -j "$jobs" --target quorl
strip --remove-section=.comment --remove-section=.note "$dir/quorl"
