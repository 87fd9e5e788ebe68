#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Figures for the GDB server on the simulated console, over loopback, with
# gdb-multiarch as the client. Figures only: nothing here passes or fails.
#
#   bench/gdb_server.sh [MEMKITE_BINARY]     (default build/memkite)
#
# 1. `dump binary memory` of the whole 2 MiB of RAM (sim:FILE, a random
#    image), median of 3 runs: bytes a second, and that the dump is the image.
# 2. Port accesses (from MEMKITE_TRACE) of one m packet of 4 bytes and of one
#    of 2560 (the largest): a session that reads it, less one that does not.
set -euo pipefail
memkite="${1:-build/memkite}"
gdb=$(command -v gdb-multiarch) || { echo "gdb_server.sh: gdb-multiarch is not installed" >&2; exit 1; }
work="$(mktemp -d)"
server=""
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT

head -c 2097152 /dev/urandom >"$work/ram.bin"

# Starts the server on $1 (MEMKITE_LINK) with the trace in $2 ("" : none);
# sets $server and $addr.
start() {
  : >"$work/server.log"
  if [ -n "$2" ]; then
    MEMKITE_LINK="$1" MEMKITE_TRACE="$2" "$memkite" --gdb-server 127.0.0.1:0 2>"$work/server.log" &
  else
    MEMKITE_LINK="$1" "$memkite" --gdb-server 127.0.0.1:0 2>"$work/server.log" &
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
# Median of 3 wall times of a session with the gdb commands "$@".
timed() {
  local times=()
  for run in 1 2 3; do
    start "sim:$work/ram.bin" ""
    t0=$(date +%s.%N)
    session "$@"
    t1=$(date +%s.%N)
    stop
    times+=("$(calc %.4f "$t1 - $t0")")
  done
  printf '%s\n' "${times[@]}" | sort -g | sed -n 2p
}
empty=$(timed)
whole=$(timed -ex "dump binary memory $work/out.bin 0x80000000 0x80200000")
cmp -s "$work/out.bin" "$work/ram.bin" || { echo "gdb_server.sh: the dump differs from the image" >&2; exit 1; }
echo "dump memory, 2 MiB through the server (sim:FILE): ${whole} s (median of 3; a session that only connects takes ${empty} s):" \
     "$(calc %.1f "2097152 / ($whole - $empty) / 1048576") MiB/s net," \
     "$(calc %.1f "2097152 / $whole / 1048576") MiB/s with gdb's start; the dump equals the image"

accesses() {  # $1: gdb commands between connect and detach; prints "outs ins"
  start "sim:$work/ram.bin" "$work/trace.txt"
  if [ -n "$1" ]; then session -ex "$1"; else session; fi
  stop
  echo "$(grep -c '^out' "$work/trace.txt") $(grep -c '^in' "$work/trace.txt")"
}
read -r base_out base_in < <(accesses "")
for len in 4 2560; do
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
echo "dump 80000000 200000 $work/own.bin" >"$work/cmds.txt"
MEMKITE_LINK="sim:$work/ram.bin" MEMKITE_TRACE="$work/trace.txt" "$memkite" --batch "$work/cmds.txt" >/dev/null
own_out=$(grep -c '^out 0310' "$work/trace.txt")
echo "card writes for 2 MiB: $gdb_out through the server, $own_out by MEMKITE's dump command: ratio $(calc %.4f "$gdb_out / $own_out")"
