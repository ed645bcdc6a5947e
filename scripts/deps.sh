#!/usr/bin/env bash
# Checks the Debian packages a step needs; installs the missing ones as root, otherwise prints
# the one command that would install them and fails.
set -euo pipefail

case "${1:-build}" in
  build) wanted=(cmake g++ make) ;;
  # scdoc and groff: the manual checks, which are skipped without them. xterm under Xvfb: a
  # terminal that keeps the alternate screen's contents.
  test)  wanted=(cmake g++ make libgtest-dev libvterm-dev tmux scdoc groff-base xterm xvfb xauth) ;;
  # dpkg-shlibdeps computes the dependencies; lintian checks the package against Debian's policy.
  package) wanted=(cmake g++ make dpkg-dev lintian) ;;
  docs)  wanted=(cmake g++ make scdoc) ;;
  bench) wanted=(cmake g++ make vlock) ;;  # vlock is the yardstick the figures are set against
  *) echo "usage: $0 build|test|package|docs|bench" >&2; exit 2 ;;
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
  echo "quorl needs: sudo apt-get install ${missing[*]} ${optional_missing[*]}" >&2
  exit 1
fi
echo "note: without ${optional_missing[*]} quorl builds without sound-card output" >&2
