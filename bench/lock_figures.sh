#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Figures for the locks and the dumps, from the built program's command mode
# against the simulated console and its port trace: the lock rate held over
# eleven seconds, the port accesses of one lock round, the CPU time it costs
# over ten of them,
# the accesses and time of a 2 MiB dump (with the real card's estimate at
# 1 us an access), and the accesses of a round of `watch --every`. Figures
# only; nothing passes or fails.
#
#   bench/lock_figures.sh [BUILD_DIR]     (default: build)
set -euo pipefail
build="${1:-build}"
bin="$build/memkite"
[ -x "$bin" ] || { echo "bench/lock_figures.sh: $bin is missing; make build first" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The CPU time of every thread of process $1 so far, in nanoseconds: the
# scheduler's own counters, where utime and stime move in 10 ms ticks.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {print s + 0}'; }

# The lock held through a sleep of 11 s; its CPU time over the 10 s from
# half a second in (the start and the end left out).
printf 'lock 80100028 u16 300\nsleep 11000\n' >"$work/lock.txt"
MEMKITE_LINK=sim MEMKITE_TRACE="$work/lock.trace" "$bin" --batch "$work/lock.txt" >/dev/null &
lock_pid=$!
sleep 0.5
ns0=$(cpu_ns "$lock_pid"); t0=$(date +%s%N)
sleep 10
ns1=$(cpu_ns "$lock_pid"); t1=$(date +%s%N)
wait "$lock_pid"
echo "$ns0 $ns1 $t0 $t1" >"$work/lock.cpu"
printf 'freeze\ndump 80000000 0x200000 %s\n' "$work/ram.bin" >"$work/dump.txt"
/usr/bin/time -f '%U %S %e' -o "$work/dump.time" \
  env MEMKITE_LINK=sim MEMKITE_TRACE="$work/dump.trace" "$bin" --batch "$work/dump.txt" >/dev/null

printf 'watch 80100010 u32 --every 20 --for 2\n' >"$work/follow.txt"
MEMKITE_LINK=sim MEMKITE_TRACE="$work/follow.trace" "$bin" --batch "$work/follow.txt" >"$work/follow.out"

python3 - "$work" <<'PY'
import collections, os, sys
work = sys.argv[1]

def commands(path):
    """(code, port accesses) of every command in a trace, in order."""
    ev = [l.split() for l in open(path) if l.strip() and not l.startswith("#")]
    out_idx = [(i, int(e[2], 16)) for i, e in enumerate(ev) if e[0] == "out" and e[1] == "0310"]
    starts = [(out_idx[k][0], out_idx[k + 4][1]) for k in range(len(out_idx) - 4)
              if [b for _, b in out_idx[k:k + 4]] == [0, 0x69, 0x69, 0x6E]]
    return [(c, (starts[j + 1][0] if j + 1 < len(starts) else len(ev)) - i)
            for j, (i, c) in enumerate(starts)], len(ev)

def times(name):
    u, s, e = map(float, open(os.path.join(work, name)).read().split())
    return u + s, e

cmds, _ = commands(os.path.join(work, "lock.trace"))
per = collections.defaultdict(list)
for c, n in cmds:
    per[c].append(n)
ns0, ns1, t0, t1 = map(int, open(os.path.join(work, "lock.cpu")).read().split())
writes = len(per[0x09])
print(f"lock_write_commands={writes}")
print(f"lock_rate_per_s={writes / 11.0:.2f}  (11 s sleep; the first write comes from the lock command itself)")
print(f"accesses_per_lock_write={per[0x09][0]}  (u16: 17 writes to the data register)")
print(f"accesses_per_resume={per[0x0D][0]}")
print(f"accesses_per_round_one_lock={per[0x09][0] + per[0x0D][0]}  "
      f"(= {per[0x09][0] + per[0x0D][0]} us a round on the card at 1 us an access)")
print(f"lock_cpu_ms={(ns1 - ns0) / 1e6:.3f} in {(t1 - t0) / 1e9:.2f} s = {(ns1 - ns0) / (t1 - t0) * 100:.4f} % of a core"
      " (the scheduler's counters, /proc/PID/task/*/schedstat)")

cmds, total = commands(os.path.join(work, "dump.trace"))
cpu, wall = times("dump.time")
reads = sum(1 for c, _ in cmds if c == 0x01)
print(f"dump_read_commands={reads}  (2 MiB in 320-byte pages)")
print(f"dump_port_accesses={total}  (real card estimate {total / 1e6:.1f} s at 1 us an access)")
print(f"dump_wall_s={wall:.2f} against the simulator, CPU {cpu:.2f} s (tracing on)")

cmds, total = commands(os.path.join(work, "follow.trace"))
rounds = sum(1 for c, _ in cmds if c == 0x01)
lines = sum(1 for _ in open(os.path.join(work, "follow.out")))
print(f"follow_rounds={rounds}  (watch 80100010 u32 --every 20 --for 2: {lines} lines, one a change)")
print(f"follow_accesses_per_round={total / max(rounds, 1):.1f}  (a read of 4 bytes and a resume)")
PY
