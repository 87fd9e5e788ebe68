#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that the build needs and that are missing.
# Usage: scripts/install-deps.sh [build|bench|fuzz|peers|deb|all]
#   peers: the emulators, the MIPS cross compiler and gdb-multiarch for the
#          bridge and GDB-server tests (gdb-multiarch and lldb as clients)
set -euo pipefail
pkgs=(cmake ninja-build g++ libncurses-dev libedit-dev)
# The tests' libraries; "build" leaves them out (-DMEMKITE_TESTS=OFF).
[ "${1:-}" = build ] || pkgs+=(pkg-config libgtest-dev libgmock-dev libvterm-dev)
case "${1:-}" in
  bench) pkgs+=(libbenchmark-dev valgrind python3 scanmem util-linux) ;;
  fuzz) pkgs+=(clang libclang-rt-dev) ;;
  peers) pkgs+=(pcsxr xvfb qemu-system-mips gcc-mipsel-linux-gnu binutils-mipsel-linux-gnu util-linux iproute2 gdb-multiarch lldb) ;;
  deb) pkgs+=(debhelper dpkg-dev lintian man-db) ;;
  all) pkgs+=(libbenchmark-dev valgrind python3 scanmem util-linux clang libclang-rt-dev) ;;
esac
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  sudo=sudo
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
