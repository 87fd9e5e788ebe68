#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every benchmark against the built tree and prints the table; the same
# table, with the date, the commit, the core count and the load, goes to
# bench/RESULTS.md, and docs/performance.md is made from bench/performance.md.in
# with the figures of the same run (bench/tables.py): nothing in either is
# typed in by hand. Figures only: nothing here passes or fails on a time.
#
#   bench/run.sh [BUILD_DIR]      (make bench: a Release build in build-bench)
#
# Needs the targets link_bench, fixed_search, terminal_bench, cont_diff_probe,
# hunt_bench, cheat_bench, hunt_race and scan_target in BUILD_DIR/bench (configure with
# -DMEMKITE_BENCH=ON), python3 for the table, scanmem (bench/hunt_race.sh
# installs it), and valgrind for the instruction counts (without it that row
# is left out). The bridge rows need bridge_bench, the test console program
# (the MIPS cross compiler) and pcsxr, Xvfb, QEMU and gdb-multiarch
# (scripts/install-deps.sh peers); without them they are left out.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-build-bench}"
bin="$build/bench"
for t in link_bench fixed_search terminal_bench cont_diff_probe hunt_bench cheat_bench hunt_race scan_target xrefs_bench; do
  if [ ! -x "$bin/$t" ]; then
    echo "bench/run.sh: $bin/$t is missing; build with -DMEMKITE_BENCH=ON first" >&2
    exit 1
  fi
done

# MEMKITE_BENCH_KEEP=DIR keeps the run's raw figures there (for bench/tables.py
# by hand).
work="${MEMKITE_BENCH_KEEP:-}"
if [ -n "$work" ]; then mkdir -p "$work"; else work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT; fi
load_before="$(cut -d' ' -f1-3 /proc/loadavg)"

# The program and the bare driver side by side on one core, the idlest over
# half a second: on a shared machine a benchmark that moves between cores
# meets a different load on each.
idle() { awk '/^cpu[0-9]/ {print substr($1, 4), $5}' /proc/stat; }
idle >"$work/idle0"; sleep 0.5; idle >"$work/idle1"
core=$(join "$work/idle0" "$work/idle1" | awk '{d = $3 - $2; if (d > best) {best = d; c = $1}} END {print c + 0}')
pin() { if command -v taskset >/dev/null; then taskset -c "$core" "$@"; else "$@"; fi; }

echo "== 1. link overhead (Google Benchmark)" >&2
# Not pinned: figure 2 measures the program in a terminal, which is not
# either, against this figure's search.
"$bin/link_bench" --benchmark_enable_random_interleaving=true \
  --benchmark_out="$work/link.json" --benchmark_out_format=json >&2

echo "== 10. the hunt's first scan of 2 MiB (Google Benchmark, on core $core)" >&2
pin "$bin/hunt_bench" --benchmark_enable_random_interleaving=true \
  --benchmark_out="$work/hunt.json" --benchmark_out_format=json >"$work/hunt.txt"
cat "$work/hunt.txt" >&2

echo "== 11. cheats: the import of long code lists, the cost of a round (Google Benchmark)" >&2
"$bin/cheat_bench" --benchmark_out="$work/cheat.json" --benchmark_out_format=json >"$work/cheat.txt"
cat "$work/cheat.txt" >&2

echo "== 15. cross-references over 2 MiB (Google Benchmark)" >&2
"$bin/xrefs_bench" --benchmark_repetitions=5 \
  --benchmark_out="$work/xrefs.json" --benchmark_out_format=json >&2

echo "== 2-4. the program in a pseudo-terminal" >&2
"$bin/terminal_bench" search start idle cdiff | tee "$work/terminal.txt" >&2

: >"$work/callgrind.txt"
if command -v valgrind >/dev/null && command -v callgrind_annotate >/dev/null; then
  echo "== 5. instruction counts (callgrind)" >&2
  # Instructions outside the simulated card and console (SimCard's Out, In
  # and Exchanges, inclusive, and all below them) are the program's own.
  for what in "search program 64" "search bare 64" "block program 64" "common program 16" \
              "common block 64" "page program 200" "page bare 200"; do
    read -r kind side count <<<"$what"
    for run in 1 2; do
      out="$work/cg.$kind.$side.$run"
      valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect='*Measured*' \
        "$bin/fixed_search" "$kind" "$side" "$count" >"$out.stdout" 2>"$out.log"
      ir="$(sed -n 's/^summary: //p' "$out")"
      sim="$(callgrind_annotate --inclusive=yes "$out" 2>/dev/null |
             grep -E 'SimCard::(Out|In|Exchanges)\(' | awk '{gsub(",","",$1); s+=$1} END{print s+0}')"
      bytes="$(sed -n 's/^link_bytes=//p' "$out.stdout")"
      echo "$kind $side $run $ir $bytes $sim $count" >>"$work/callgrind.txt"
    done
  done
else
  echo "== 5. skipped: valgrind is not installed" >&2
fi

echo "== 12. the hunt against scanmem, pinned, alternated" >&2
"$here/hunt_race.sh" "$build" 15 | tee "$work/race.txt" >&2

: >"$work/bridges.txt"
psx="$build/tests/bridge/psx"
if [ -x "$bin/bridge_bench" ] && [ -f "$psx/counter.exe" ] && [ -f "$psx/counter.elf" ]; then
  echo "== 13. dumps through the bridges (pcsxr, QEMU's gdbstub; loopback in a namespace of their own)" >&2
  "$bin/bridge_bench" "$psx/counter.exe" "$psx/counter.elf" 7 | tee "$work/bridges.txt" >&2 ||
    echo "== 13. the bridge figures failed; left out" >&2
else
  echo "== 13. skipped: bridge_bench or the test console program is missing" >&2
fi

echo "== 6. port accesses of the default range" >&2
"$bin/fixed_search" accesses | tee "$work/accesses.txt" >&2

echo "== 14. locks and dumps through the command mode (bench/lock_figures.sh)" >&2
"$here/lock_figures.sh" "$build" | tee "$work/locks.txt" >&2

commit="$(git -C "$here/.." rev-parse --short HEAD 2>/dev/null || echo unknown)"
if ! git -C "$here/.." diff --quiet HEAD 2>/dev/null; then commit="$commit with changes not committed"; fi

python3 "$here/tables.py" "$work" "$here/RESULTS.md" "$(nproc)" "$load_before" \
  "$(cut -d' ' -f1-3 /proc/loadavg)" "$commit" "$here/performance.md.in" "$here/../docs/performance.md"
echo "(written to bench/RESULTS.md and docs/performance.md)" >&2
