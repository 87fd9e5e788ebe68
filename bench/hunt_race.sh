#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The value hunt on the simulated console against Debian's scanmem on a
# small process holding the same 2 MiB image: an exact u16 first scan and
# five next scans for the same value, 1,000 matches. The same work on both
# sides: the same 2,097,152 bytes at every byte offset (scanmem kept to the
# image's own mapping with dregion, the hunt at alignment 1). Both pinned to
# one core, alternated, ROUNDS rounds; the medians. Local only: scanmem reads the
# target process's memory, nothing goes over a network. Figures only.
#
#   bench/hunt_race.sh [BUILD_DIR] [ROUNDS]     (default build-bench, 15)
#
# Prints key=value lines: hunt_ms (the hunt in its process, the console
# already up), scanmem_ms (the whole scanmem run: start, attach, six scans,
# exit), scanmem_empty_ms (scanmem started, attached and ended without a
# scan) and scanmem_net_ms (the difference, the scans alone).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-build-bench}"
rounds="${2:-15}"
bin="$build/bench"
for t in hunt_race scan_target; do
  [ -x "$bin/$t" ] || { echo "hunt_race.sh: $bin/$t is missing; build with -DMEMKITE_BENCH=ON" >&2; exit 1; }
done
command -v scanmem >/dev/null || "$here/../scripts/install-deps.sh" bench
command -v scanmem >/dev/null || { echo "hunt_race.sh: scanmem could not be installed" >&2; exit 1; }

work="$(mktemp -d)"
target=""
trap '[ -n "$target" ] && kill "$target" 2>/dev/null; rm -rf "$work"' EXIT
"$bin/hunt_race" image "$work/ram.bin"
# The core: the one idlest over half a second, for the target, the hunt and
# scanmem alike.
idle() { awk '/^cpu[0-9]/ {print substr($1, 4), $5}' /proc/stat; }
idle >"$work/idle0"; sleep 0.5; idle >"$work/idle1"
cpu=$(join "$work/idle0" "$work/idle1" | awk '{d = $3 - $2; if (d > best) {best = d; c = $1}} END {print c + 0}')
taskset -c "$cpu" "$bin/scan_target" "$work/ram.bin" >"$work/target.txt" &
target=$!
for _ in $(seq 200); do grep -q '^ready' "$work/target.txt" 2>/dev/null && break; sleep 0.01; done
grep -q '^ready' "$work/target.txt" || { echo "hunt_race.sh: the target did not start" >&2; exit 1; }

# The image's own region: scanmem's list names it by its start address.
at="$(sed -n 's/^ready 0x//p' "$work/target.txt")"
region="$(scanmem -p "$target" -c "lregions;exit" </dev/null 2>&1 |
          sed -n "s/^\[ *\([0-9]*\)\] $at, *2097152 bytes.*/\1/p")"
[ -n "$region" ] || { echo "hunt_race.sh: scanmem does not list the image's mapping" >&2; exit 1; }
keep="option scan_data_type int16;dregion !$region"
scans="$keep"
for _ in 1 2 3 4 5 6; do scans="$scans;31292"; done
ms() { echo $(( $(date +%s%N) / 1000 )); }  # microseconds
: >"$work/hunt.txt" >"$work/scanmem.txt" >"$work/empty.txt"
for round in $(seq "$rounds"); do
  for side in 0 1; do
    if [ $(( (side + round) % 2 )) -eq 0 ]; then
      taskset -c "$cpu" "$bin/hunt_race" run "$work/ram.bin" >"$work/run.txt"
      sed -n 's/^hunt_ms=//p' "$work/run.txt" >>"$work/hunt.txt"
    else
      t0=$(ms)
      taskset -c "$cpu" scanmem -p "$target" -c "$scans;exit" </dev/null >"$work/scan.log" 2>&1
      t1=$(ms)
      taskset -c "$cpu" scanmem -p "$target" -c "$keep;exit" </dev/null >/dev/null 2>&1
      t2=$(ms)
      grep -q "searching 0x$at - " "$work/scan.log" && ! grep -q 'searching.*02/' "$work/scan.log" &&
        grep -q 'we currently have 1000 matches' "$work/scan.log" ||
        { echo "hunt_race.sh: scanmem did not find the 1000 matches" >&2; cat "$work/scan.log" >&2; exit 1; }
      echo "$(( t1 - t0 ))" >>"$work/scanmem.txt"
      echo "$(( t2 - t1 ))" >>"$work/empty.txt"
    fi
  done
done
median() { sort -g "$1" | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
hunt=$(median "$work/hunt.txt")
scan=$(awk '{print $1/1000}' "$work/scanmem.txt" >"$work/s.txt"; median "$work/s.txt")
empty=$(awk '{print $1/1000}' "$work/empty.txt" >"$work/e.txt"; median "$work/e.txt")
echo "hunt_ms=$hunt"
echo "hunt_ms_min=$(sort -g "$work/hunt.txt" | head -1)"
echo "hunt_ms_max=$(sort -g "$work/hunt.txt" | tail -1)"
echo "scanmem_ms=$scan"
echo "scanmem_empty_ms=$empty"
echo "scanmem_net_ms=$(awk "BEGIN{print $scan - $empty}")"
grep -v '^hunt_ms=' "$work/run.txt"
echo "rounds=$rounds"
echo "cpu=$cpu"
echo "scanmem_bytes=2097152"
echo "scanmem_version=$(scanmem --version 2>&1 | head -1 | awk '{print $3}')"
