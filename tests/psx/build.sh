#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the test console programs: OUT/counter.elf and OUT/hooked.elf (for
# QEMU and GDB servers) and OUT/counter.exe, OUT/hooked.exe (the PS-X EXEs for
# PlayStation emulators).
# Usage: tests/psx/build.sh OUTDIR   (needs gcc-mipsel-linux-gnu, binutils-mipsel-linux-gnu)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?usage: build.sh OUTDIR}
cc=${MIPSEL_CC:-mipsel-linux-gnu-gcc}
objcopy=${MIPSEL_OBJCOPY:-mipsel-linux-gnu-objcopy}
mkdir -p "$out"
flags="-march=r3000 -mabi=32 -EL -msoft-float -mno-abicalls -fno-pic -G0 -ffreestanding -nostdlib -O2 -Wall -Wextra"
"$cc" $flags -T "$here/psx.ld" -static -no-pie -Wl,-n -Wl,--build-id=none -Wl,-z,norelro -o "$out/counter.elf" \
  "$here/start.S" "$here/header.S" "$here/counter.c"
"$cc" $flags -T "$here/psx.ld" -static -no-pie -Wl,-n -Wl,--build-id=none -Wl,-z,norelro -o "$out/hooked.elf" \
  "$here/start.S" "$here/header.S" "$here/hooked.S"
for p in counter hooked; do
  "$objcopy" -O binary "$out/$p.elf" "$out/$p.exe"
  size=$(wc -c < "$out/$p.exe")
  [ $((size % 2048)) -eq 0 ] || { echo "$p.exe: size $size is not a multiple of 2048" >&2; exit 1; }
done
