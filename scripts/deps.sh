#!/usr/bin/env bash
# Checks the Debian packages a step needs; installs the missing ones as root, otherwise prints
# the one command that would install them and fails. "all" is every step's at once, the checks
# of the package (lintian, autopkgtest) with them: make deps.
#   deps.sh STEP        STEP: build test package docs bench vt fuzz ci all
#   deps.sh sound-note  the note that the build has no sound-card output, when it has none
set -euo pipefail

# The Debian packages of each step, each only what that step itself runs.
packages() {
    case $1 in
    build) echo cmake g++ make ;;
    # scdoc and groff: the manual checks. xterm under Xvfb: a terminal that keeps the alternate
    # screen's contents. tmux, perl and screen: the end-to-end tests. util-linux (setpriv,
    # runuser) and e2fsprogs (chattr): the checks run as root. gdb: a real fault
    # made in the lock.
    test) echo cmake g++ make libgtest-dev libvterm-dev tmux perl screen scdoc groff-base xterm \
               xvfb xauth util-linux e2fsprogs gdb ;;
    # debian/control's Build-Depends, with the tests dh_auto_test runs.
    package) echo build-essential make debhelper dpkg-dev cmake libasound2-dev scdoc groff-base \
                  libgtest-dev libvterm-dev perl screen tmux xterm xvfb xauth gdb ;;
    docs) echo cmake g++ make scdoc ;;
    # vlock is the yardstick the figures are set against; dpkg-dev gives the package's flags.
    bench) echo cmake g++ make dpkg-dev vlock ;;
    # The virtual machine of tests/vt/: the emulator, the guest's shell, and the suite's driver.
    vt) echo cmake g++ make libgtest-dev libvterm-dev python3 qemu-system-x86 busybox-static ;;
    # The libFuzzer targets (fuzz/run.sh checks for a working libFuzzer itself as well).
    fuzz) echo cmake make clang libclang-rt-dev ;;
    # What .ci/run runs besides the steps above: the package's checks and the clean clone's copy.
    ci) echo lintian autopkgtest git ;;
    # systemd-analyze verify on the package's unit, which looks its manual page up with man.
    units) echo systemd man-db ;;
    all) for step in build test package docs bench vt fuzz ci units; do packages "$step"; done ;;
    *) return 1 ;;
    esac
}
optional=(libasound2-dev)

installed() { [[ $(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) == *'install ok installed'* ]]; }

sound_note() {
    installed libasound2-dev ||
        echo "note: without libasound2-dev quorl builds without sound-card output (the console" \
             "speaker and the terminal bell play instead)" >&2
}

step=${1:-build}
if [[ $step == sound-note ]]; then sound_note; exit 0; fi
list=$(packages "$step") || {
    echo "usage: $0 build|test|package|docs|bench|vt|fuzz|ci|units|all|sound-note" >&2
    exit 2
}
read -ra wanted <<<"$(tr ' ' '\n' <<<"$list" | awk 'NF && !seen[$0]++' | tr '\n' ' ')"

missing=()
for p in "${wanted[@]}"; do installed "$p" || missing+=("$p"); done
optional_missing=()
for p in "${optional[@]}"; do installed "$p" || optional_missing+=("$p"); done

[ ${#missing[@]} -eq 0 ] && [ ${#optional_missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" "${optional_missing[@]}" \
    || apt-get install -y -qq --no-install-recommends "${missing[@]}"
  exit 0
fi

if [ ${#missing[@]} -gt 0 ]; then
  pkgs="${missing[*]} ${optional_missing[*]}"
  pkgs=${pkgs% }
  # Everything at once, so that no later make target sends the user back to root.
  every="sudo make deps installs what every make target needs"
  if ! command -v apt-get >/dev/null; then
    echo "quorl needs these Debian packages, or their like on this system: $pkgs" >&2
  elif command -v sudo >/dev/null; then
    echo "quorl needs: sudo apt-get install $pkgs" >&2
    echo "(or, as root: apt-get install $pkgs; $every)" >&2
  else
    echo "quorl needs these packages and sudo is not installed: as root, run" >&2
    echo "  apt-get install $pkgs" >&2
    echo "(su - gives a root shell; make deps run there installs what every make target needs)" >&2
  fi
  exit 1
fi
sound_note
