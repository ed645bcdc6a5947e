#!/usr/bin/env bash
# Checks the Debian packages a step needs; installs the missing ones as root, otherwise prints
# the one command that would install them and fails.
set -euo pipefail

case "${1:-build}" in
  build) wanted=(cmake g++ make) ;;
  # scdoc and groff: the manual checks, which are skipped without them. xterm under Xvfb: a
  # terminal that keeps the alternate screen's contents. gdb: a real fault made in the lock.
  test)  wanted=(cmake g++ make libgtest-dev libvterm-dev tmux scdoc groff-base xterm xvfb xauth gdb) ;;
  # debian/control's Build-Depends, with the tests; lintian and autopkgtest check the package.
  package) wanted=(build-essential make debhelper cmake libasound2-dev scdoc groff-base libgtest-dev
                   libvterm-dev perl tmux xterm xvfb xauth gdb lintian autopkgtest) ;;
  docs)  wanted=(cmake g++ make scdoc) ;;
  # vlock is the yardstick the figures are set against; dpkg-dev gives the package's flags.
  bench) wanted=(cmake g++ make dpkg-dev vlock) ;;
  # The virtual machine of tests/vt/: the emulator, the guest's shell, and the suite's driver.
  vt)    wanted=(cmake g++ make libgtest-dev libvterm-dev python3 qemu-system-x86 busybox-static) ;;
  *) echo "usage: $0 build|test|package|docs|bench|vt" >&2; exit 2 ;;
esac
optional=(libasound2-dev)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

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
  if ! command -v apt-get >/dev/null; then
    echo "quorl needs these Debian packages, or their like on this system: $pkgs" >&2
  elif command -v sudo >/dev/null; then
    echo "quorl needs: sudo apt-get install $pkgs" >&2
    echo "(or, as root: apt-get install $pkgs; or run this make as root, which installs them)" >&2
  else
    echo "quorl needs these packages and sudo is not installed: as root, run" >&2
    echo "  apt-get install $pkgs" >&2
    echo "(su - gives a root shell; or run this make as root, which installs them)" >&2
  fi
  exit 1
fi
echo "note: without ${optional_missing[*]} quorl builds without sound-card output" >&2
