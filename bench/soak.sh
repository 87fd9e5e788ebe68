#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Soak: MEMKITE with continuous diff on against the simulated console's
# running demo, in a real terminal (tmux), for a bounded time. Samples the
# process's resident memory once a second and says whether it stayed flat;
# checks that the screen kept changing (the demo's frame counter on the first
# page) and that ESC then ends the program with status 0. By hand, not in CI.
#
#   bench/soak.sh [BUILD_DIR] [SECONDS]     (defaults: build, 60)
#
# With an ASan build (build-asan) the end also runs LeakSanitizer, and a leak
# makes the exit status non-zero. Memory counts as flat when the last sample
# is at most 512 KiB above the sample taken after the first 5 seconds (the
# start-up allocations are done by then).
# Exit status: 0 flat and healthy, 1 memory grew or the run went wrong,
# 2 usage or set-up error.
set -euo pipefail

build="${1:-build}"
seconds="${2:-60}"
bin="$build/memkite"
if [ ! -x "$bin" ]; then
  echo "soak.sh: $bin is missing; build it first (make build)" >&2
  exit 2
fi
command -v tmux >/dev/null || { echo "soak.sh: needs tmux" >&2; exit 2; }
bin="$(cd "$(dirname "$bin")" && pwd)/memkite"

session="memkite-soak-$$"
work="$(mktemp -d)"
cleanup() {
  tmux kill-session -t "$session" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The pane runs the program itself (exec), so the pane's pid is MEMKITE's;
# the pane stays after the end so its exit status can be read.
tmux new-session -d -s "$session" -x 80 -y 25 \
  "exec env MEMKITE_LINK=sim ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} '$bin' -c 2>'$work/stderr'"
tmux set-option -t "$session" remain-on-exit on >/dev/null
pid="$(tmux list-panes -t "$session" -F '#{pane_pid}')"

rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0; }
# The CPU time of every thread so far, in nanoseconds (the scheduler's own
# counters; utime and stime move in 10 ms ticks).
cpu_ns() { cat /proc/"$pid"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {print s + 0}'; }
frame_row() { tmux capture-pane -p -t "$session" | sed -n '5p'; }

# Wait for the first page.
for _ in $(seq 50); do
  tmux capture-pane -p -t "$session" | grep -q '\$80100000:' && break
  sleep 0.1
done
if ! tmux capture-pane -p -t "$session" | grep -q '\$80100000:'; then
  echo "soak.sh: no first page after 5 s:" >&2
  tmux capture-pane -p -t "$session" >&2
  cat "$work/stderr" >&2
  exit 1
fi

first_row="$(frame_row)"
samples=()
start_ns="$(cpu_ns)"
for ((t = 1; t <= seconds; t++)); do
  sleep 1
  [ -d "/proc/$pid" ] || { echo "soak.sh: MEMKITE ended during the soak" >&2; cat "$work/stderr" >&2; exit 1; }
  samples+=("$(rss_kib)")
done
end_ns="$(cpu_ns)"
last_row="$(frame_row)"

tmux send-keys -t "$session" Escape
for _ in $(seq 100); do
  [ "$(tmux display-message -p -t "$session" '#{pane_dead}')" = 1 ] && break
  sleep 0.1
done
status="$(tmux display-message -p -t "$session" '#{pane_dead_status}')"

min=${samples[0]} max=${samples[0]}
for s in "${samples[@]}"; do
  ((s < min)) && min=$s
  ((s > max)) && max=$s
done
warm_index=$((seconds > 5 ? 4 : 0))
warm=${samples[$warm_index]}
last=${samples[-1]}
growth=$((last - warm))
cpu_pct="$(awk "BEGIN { printf \"%.3f\", ($end_ns - $start_ns) / 1e7 / $seconds }")"

echo "soak: ${seconds} s of continuous diff on the simulated demo ($bin)"
echo "  RSS KiB: after 1 s ${samples[0]}, after 5 s $warm, last $last, min $min, max $max, growth after 5 s ${growth}"
echo "  CPU: ${cpu_pct}% of one core"
echo "  first page row 2 at the start: ${first_row}"
echo "  first page row 2 at the end:   ${last_row}"
echo "  exit status after ESC: ${status:-none}"
if [ -s "$work/stderr" ]; then
  echo "  standard error:"
  sed 's/^/    /' "$work/stderr"
fi

ok=1
if ((growth > 512)); then echo "soak: memory grew by ${growth} KiB" >&2; ok=0; fi
if [ "$first_row" = "$last_row" ]; then echo "soak: the page did not change: no refresh?" >&2; ok=0; fi
if [ "$status" != 0 ]; then echo "soak: exit status ${status:-none}, not 0" >&2; ok=0; fi
((ok == 1)) && echo "soak: memory flat, screen live, clean exit" || exit 1
