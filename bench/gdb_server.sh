#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Figures for the GDB server on the simulated console, over loopback, with
# gdb-multiarch as the client. Figures only: nothing here passes or fails.
#
#   bench/gdb_server.sh [MEMKITE_BINARY [TEST_ELF]]
#       (default build/memkite and build/tests/bridge/psx/counter.elf)
#
# 1. `dump binary memory` of the whole 2 MiB of RAM (sim:FILE, a random
#    image), median of 5 runs: bytes a second, and that the dump is the image;
#    the m packets (round trips) it takes. The same dump from QEMU's own
#    gdbstub (qemu-system-mipsel running TEST_ELF, halted), median of 5 in the
#    same run, when QEMU is installed: the ratio of the two times.
# 2. Port accesses (from MEMKITE_TRACE) of one m packet of 4 bytes, of one of
#    2560 and of one of 32768 (the largest): a session that reads it, less
#    one that does not.
set -euo pipefail
memkite="${1:-build/memkite}"
elf="${2:-build/tests/bridge/psx/counter.elf}"
gdb=$(command -v gdb-multiarch) || { echo "gdb_server.sh: gdb-multiarch is not installed" >&2; exit 1; }
work="$(mktemp -d)"
server=""
qemu_pid=""
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; [ -n "$qemu_pid" ] && kill "$qemu_pid" 2>/dev/null; rm -rf "$work"' EXIT

head -c 2097152 /dev/urandom >"$work/ram.bin"

# Starts the server on $1 (MEMKITE_LINK) with the trace in $2 ("" : none);
# sets $server and $addr.
start() {
  : >"$work/server.log"
  if [ -n "$2" ]; then
    MEMKITE_LINK="$1" MEMKITE_TRACE="$2" "$memkite" --once --gdb-server 127.0.0.1:0 2>"$work/server.log" &
  else
    MEMKITE_LINK="$1" "$memkite" --once --gdb-server 127.0.0.1:0 2>"$work/server.log" &
  fi
  server=$!
  for _ in $(seq 200); do
    addr=$(grep -o 'GDB server on 127\.0\.0\.1:[0-9]*' "$work/server.log" | cut -d' ' -f4) && [ -n "$addr" ] && return
    sleep 0.01
  done
  echo "gdb_server.sh: the server did not start" >&2
  cat "$work/server.log" >&2
  exit 1
}
stop() {
  wait "$server" 2>/dev/null || true
  server=""
}
session() {
  "$gdb" -nx -batch -ex "target remote $addr" "$@" -ex detach >"$work/gdb.log" 2>&1
}

calc() { awk "BEGIN { printf \"$1\", $2 }"; }
# Median of 5 wall times of a session with the gdb commands "$@".
timed() {
  local times=()
  for run in 1 2 3 4 5; do
    start "sim:$work/ram.bin" ""
    t0=$(date +%s.%N)
    session "$@"
    t1=$(date +%s.%N)
    stop
    times+=("$(calc %.4f "$t1 - $t0")")
  done
  printf '%s\n' "${times[@]}" | sort -g | sed -n 3p
}
empty=$(timed)
whole=$(timed -ex "dump binary memory $work/out.bin 0x80000000 0x80200000")
cmp -s "$work/out.bin" "$work/ram.bin" || { echo "gdb_server.sh: the dump differs from the image" >&2; exit 1; }
echo "dump memory, 2 MiB through the server (sim:FILE): ${whole} s (median of 5; a session that only connects takes ${empty} s):" \
     "$(calc %.1f "2097152 / ($whole - $empty) / 1048576") MiB/s net," \
     "$(calc %.1f "2097152 / $whole / 1048576") MiB/s with gdb's start; the dump equals the image"
start "sim:$work/ram.bin" ""
session -ex "set debug remote 1" -ex "dump binary memory $work/out.bin 0x80000000 0x80200000"
stop
trips=$(grep -c 'Sending packet: \$m' "$work/gdb.log" || true)
echo "round trips of that dump: $trips m packets ($(calc %.0f "2097152 / $trips") bytes each on average)"

# The same dump from QEMU's gdbstub, the emulator halted at its start.
if qemu=$(command -v qemu-system-mipsel) && [ -f "$elf" ]; then
  qemu_times=()
  for run in 1 2 3 4 5; do
    qport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    "$qemu" -M malta -m 64 -nographic -vga none -net none -monitor none -serial none -S \
      -gdb "tcp:127.0.0.1:$qport" -kernel "$elf" >/dev/null 2>&1 &
    qemu_pid=$!
    for _ in $(seq 300); do
      (exec 3<>"/dev/tcp/127.0.0.1/$qport") 2>/dev/null && break
      sleep 0.05
    done
    t0=$(date +%s.%N)
    "$gdb" -nx -batch -ex "set architecture mips:3000" -ex "set endian little" \
      -ex "target remote 127.0.0.1:$qport" -ex "dump binary memory $work/qemu.bin 0x80000000 0x80200000" \
      -ex detach >"$work/qemu-gdb.log" 2>&1
    t1=$(date +%s.%N)
    kill "$qemu_pid" 2>/dev/null; wait "$qemu_pid" 2>/dev/null || true
    qemu_pid=""
    [ "$(stat -c %s "$work/qemu.bin" 2>/dev/null || echo 0)" = 2097152 ] || { echo "gdb_server.sh: the dump from QEMU failed" >&2; cat "$work/qemu-gdb.log" >&2; exit 1; }
    qemu_times+=("$(calc %.4f "$t1 - $t0")")
  done
  qemu_whole=$(printf '%s\n' "${qemu_times[@]}" | sort -g | sed -n 3p)
  echo "the same dump from QEMU's gdbstub: ${qemu_whole} s (median of 5, gdb's start included);" \
       "the server takes $(calc %.2f "$whole / $qemu_whole") times as long"
else
  echo "the same dump from QEMU's gdbstub: not measured (qemu-system-mipsel or $elf missing)"
fi

accesses() {  # $1: gdb commands between connect and detach; prints "outs ins"
  start "sim:$work/ram.bin" "$work/trace.txt"
  if [ -n "$1" ]; then session -ex "$1"; else session; fi
  stop
  echo "$(grep -c '^out' "$work/trace.txt") $(grep -c '^in' "$work/trace.txt")"
}
read -r base_out base_in < <(accesses "")
for len in 4 2560 32768; do
  end=$(printf '0x%x' $((0x80000000 + len)))
  read -r out in < <(accesses "dump binary memory $work/part.bin 0x80000000 $end")
  echo "one m packet of $len bytes: $((out - base_out)) writes + $((in - base_in)) reads of the card's ports" \
       "= $((out - base_out + in - base_in)) port accesses ($(calc %.2f "($out - $base_out + $in - $base_in) / $len") a byte)"
done

# 3. Card writes of a whole 2 MiB dump: through the server (gdb's connect
#    included) and by MEMKITE's own command mode.
start "sim:$work/ram.bin" "$work/trace.txt"
session -ex "dump binary memory $work/out.bin 0x80000000 0x80200000"
stop
gdb_out=$(grep -c '^out 0310' "$work/trace.txt")
echo "dump 80000000 0x200000 $work/own.bin" >"$work/cmds.txt"
MEMKITE_LINK="sim:$work/ram.bin" MEMKITE_TRACE="$work/trace.txt" "$memkite" --batch "$work/cmds.txt" >/dev/null
own_out=$(grep -c '^out 0310' "$work/trace.txt")
echo "card writes for 2 MiB: $gdb_out through the server, $own_out by MEMKITE's dump command: ratio $(calc %.4f "$gdb_out / $own_out")"
