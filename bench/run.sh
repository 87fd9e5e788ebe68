#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every benchmark against the built tree and prints the table; the same
# table, with the date, the core count and the command, goes to
# bench/RESULTS.md. Figures only: nothing here passes or fails on a time.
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
for t in link_bench fixed_search terminal_bench cont_diff_probe hunt_bench cheat_bench hunt_race scan_target; do
  if [ ! -x "$bin/$t" ]; then
    echo "bench/run.sh: $bin/$t is missing; build with -DMEMKITE_BENCH=ON first" >&2
    exit 1
  fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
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

python3 - "$work" "$here/RESULTS.md" "$(nproc)" "$load_before" "$(cut -d' ' -f1-3 /proc/loadavg)" <<'EOF'
import json, sys, datetime, os

work, results, cores, load_before, load_after = sys.argv[1:6]
cpu = "unknown CPU"
for line in open("/proc/cpuinfo"):
    if line.startswith("model name"):
        cpu = line.split(":", 1)[1].strip()
        break

runs = json.load(open(os.path.join(work, "link.json")))["benchmarks"]
def median(name):
    for b in runs:
        if b.get("run_name", "").startswith(name) and b.get("aggregate_name") == "median":
            return b
    raise SystemExit("no median for " + name)

def unit_s(b):
    return b["real_time"] * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]

term = {}
for line in open(os.path.join(work, "terminal.txt")):
    if "=" in line:
        k, v = line.strip().split("=", 1)
        term[k] = float(v)

cg = {}
for line in open(os.path.join(work, "callgrind.txt")):
    kind, side, run, ir, nbytes, sim, count = line.split()
    cg.setdefault((kind, side), []).append((int(ir), int(nbytes), int(sim), int(count)))

acc = {}
for line in open(os.path.join(work, "accesses.txt")):
    k, v = line.strip().split("=", 1)
    acc[k] = int(v)

def mb(x):
    return f"{x / 1e6:.1f} M link bytes/s"

rows = []
def row(fig, what, measured, goal, met):
    rows.append((fig, what, measured, goal, "—" if met is None else "yes" if met else "**no**"))

ratios = {}
for key, label, unit, scale in (("PageRead", "page read (DisplayRam, 355 link bytes)", "µs", 1e6),
                                ("PageReadMoving", "page read, the page a row further each time (every row painted)", "µs", 1e6),
                                ("Search", "search 80000000-80200000, no match", "ms", 1e3)):
    p = median(f"BM_{key}_Program")
    b = median(f"BM_{key}_Bare")
    tp, tb = unit_s(p), unit_s(b)
    bp, bb = p["link_bytes"] / tp, b["link_bytes"] / tb
    ratio = tp / tb
    cpu_s = p["cpu_time"] * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[p["time_unit"]]
    ratios[key] = (tp, ratio, cpu_s)
    row("1", label,
        f"program {tp * scale:.3g} {unit} ({mb(bp)}), bare {tb * scale:.3g} {unit} ({mb(bb)}): "
        f"ratio **{ratio:.2f}**", "ratio ≤ 1.5", ratio <= 1.5)

if "search_wall_ms" in term:
    wall = term["search_wall_ms"] / 1e3
    vs = wall / ratios["Search"][0]
    cpu_vs = term["search_cpu_ms"] / 1e3 / ratios["Search"][2]
    kb = term["search_terminal_bytes"] / 1e3
    nruns = int(term["search_runs"])
    second = term.get("search2_wall_ms", term["search_wall_ms"])
    held = abs(second - term["search_wall_ms"]) / term["search_wall_ms"] * 100
    row("2", "F9 search in the terminal (pty), Enter to repaint",
        f"{wall * 1e3:.0f} ms (median of {nruns}; middle half {term['search_wall_ms_q1']:.0f} to "
        f"{term['search_wall_ms_q3']:.0f}) = **{vs:.2f}×** figure 1; a second set of {nruns}: "
        f"{second:.0f} ms, {held:.1f} % apart; CPU time {cpu_vs:.2f}× figure 1's; "
        f"{kb:.1f} kB to the terminal",
        "≤ 1.5× fig. 1; output ≤ a few 100 kB; the two sets within 10 %",
        vs <= 1.5 and kb <= 500 and held <= 10)

if "cdiff_still_refreshes_per_s" in term:
    row("3", "continuous diff, RAM image, nothing changes",
        f"{term['cdiff_still_refreshes_per_s']:.0f} refreshes/s; "
        f"{term['cdiff_still_bytes_per_refresh']:.3g} bytes/refresh to the terminal",
        "nothing beyond the cursor", term["cdiff_still_terminal_bytes_per_s"] == 0)
    row("3", "continuous diff, one byte changes every refresh",
        f"{term['cdiff_onebyte_refreshes_per_s']:.0f} refreshes/s; "
        f"{term['cdiff_onebyte_bytes_per_refresh']:.3g} bytes/refresh "
        f"({term['cdiff_onebyte_bytes_per_frame']:.0f} bytes/frame, "
        f"{term['cdiff_onebyte_frames_per_s']:.0f} frames/s)", "small; ≤ ~60 frames/s",
        term["cdiff_onebyte_frames_per_s"] <= 65)
    row("3", "continuous diff, the demo running",
        f"{term['cdiff_demo_refreshes_per_s']:.0f} refreshes/s; "
        f"{term['cdiff_demo_bytes_per_refresh']:.3g} bytes/refresh "
        f"({term['cdiff_demo_bytes_per_frame']:.0f} bytes/frame, "
        f"{term['cdiff_demo_frames_per_s']:.0f} frames/s)", "≤ ~60 frames/s",
        term["cdiff_demo_frames_per_s"] <= 65)

if "idle_cpu_percent" in term:
    row("4", "idle, continuous diff off, 10 s",
        f"**{term['idle_cpu_percent']:.3f} %** of a core "
        f"({term['idle_cpu_s'] * 1e3:.1f} ms CPU in {term['idle_seconds']:.1f} s); "
        f"{term['idle_terminal_bytes']:.0f} bytes to the terminal", "< 1 %",
        term["idle_cpu_percent"] < 1.0)
if "start_first_page_ms" in term:
    row("4", "start to the first full page",
        f"{term['start_first_page_ms']:.1f} ms (median of 5; "
        f"{term['start_first_page_ms_min']:.1f} to {term['start_first_page_ms_max']:.1f})", "—", None)

for kind, label in (("search", "callgrind: search over 64 KiB of start addresses"),
                    ("page", "callgrind: 200 page reads")):
    if (kind, "program") not in cg:
        continue
    per = lambda side: [ir / n for ir, n, _, _ in cg[(kind, side)]]
    p, b = per("program"), per("bare")
    stable = len(set(ir for ir, _, _, _ in cg[(kind, "program")])) == 1
    row("5", label,
        f"program {' / '.join(f'{x:.2f}' for x in p)} instructions per link byte, "
        f"bare {' / '.join(f'{x:.2f}' for x in b)}: ratio {p[0] / b[0]:.2f}",
        "same from run to run", stable)

def own(kind, side):
    ir, _, sim, count = cg[(kind, side)][0]
    per = count * 1024 if kind != "page" else count
    return (ir - sim) / per
if ("search", "program") in cg:
    prog, bare = own("search", "program"), own("search", "bare")
    row("6", "own instructions per search address (simulator's share taken out)",
        f"program **{prog:.0f}**, bare driver {bare:.0f}; block search (-b) {own('block', 'program'):.1f}; "
        f"common first byte: walk {own('common', 'program'):.0f}, block {own('common', 'block'):.1f}",
        "≤ 400", prog <= 400)
    prog, bare = own("page", "program"), own("page", "bare")
    row("6", "own instructions per page read (read, resume, paint)",
        f"program **{prog:.0f}**, bare driver {bare:.0f} (reads only, no painting)", "≤ 10,000",
        prog <= 10000)

if acc:
    def card(n):
        s = n * 1e-6
        if s < 1:
            return f"{s * 1e3:.2g} ms"
        return f"{s:.3g} s" if s < 60 else f"{s / 60:.1f} min"
    for name, label in (("search_walk", "search 80000000-80200000, byte walk"),
                        ("search_block", "the same, block search (-b)"),
                        ("common_walk", "common first byte (00...), byte walk"),
                        ("common_block", "common first byte, block search (-b)"),
                        ("page_read", "page read (DisplayRam)")):
        extra = ""
        if name == "search_block":
            extra = f"; {acc['search_walk'] / acc[name]:.0f}× fewer than the walk"
        if name == "common_block":
            extra = f"; {acc['common_walk'] / acc[name]:.0f}× fewer than the walk"
        if name == "common_walk":
            extra = f"; {acc[name] / acc['search_walk']:.1f}× the rare first byte's"
        row("7", label, f"{acc[name]:,} port accesses = **{card(acc[name])}** on a real card "
            f"(1 µs an access){extra}", "—", None)

for key, label in (("Search_Block", "search 80000000-80200000, block search (-b)"),
                   ("SearchCommon_Program", "common first byte, byte walk"),
                   ("SearchCommon_Block", "common first byte, block search (-b)")):
    try:
        b = median(f"BM_{key}")
    except SystemExit:
        continue
    ms = unit_s(b) * 1e3
    row("1", label, f"{ms:.3g} ms on the simulator ({mb(b['link_bytes'] / unit_s(b))})" if ms < 1000
        else f"{ms:.0f} ms on the simulator ({mb(b['link_bytes'] / unit_s(b))})",
        "—", None)

if "cdiff_demo_demo_frames_per_s" in term:
    free = term["cdiff_free_demo_frames_per_s"]
    paced = term["cdiff_demo_demo_frames_per_s"]
    row("8", "the demo's frame rate under continuous diff (default -r30)",
        f"**{paced:.1f}** frames/s against {free:.1f} running free = **{100 * paced / free:.0f} %**; "
        f"with -r0 (the original's pace) {term['cdiff_demo_r0_demo_frames_per_s']:.1f} = "
        f"{100 * term['cdiff_demo_r0_demo_frames_per_s'] / free:.0f} %", "≥ 90 %", paced >= 0.9 * free)
    row("8", "CPU under continuous diff, the demo running, 10 s",
        f"**{term['cdiff_demo_cpu_percent']:.2f} %** of a core at -r30; "
        f"{term['cdiff_demo_r0_cpu_percent']:.0f} % at -r0", "< 5 %",
        term["cdiff_demo_cpu_percent"] < 5)
    row("9", "terminal bytes for a frame in which one page byte changed",
        f"**{term['cdiff_onebyte_bytes_per_frame']:.1f}** bytes; a frame of the running demo "
        f"{term['cdiff_demo_bytes_per_frame']:.0f} bytes", "≤ 30",
        term["cdiff_onebyte_bytes_per_frame"] <= 30)

hunt_runs = json.load(open(os.path.join(work, "hunt.json")))["benchmarks"]
hunt = {}
for line in open(os.path.join(work, "hunt.txt")):
    k, _, v = line.strip().partition("=")
    if k.replace("_", "").isalnum() and k.islower() and v.replace(".", "", 1).isdigit():
        hunt[k] = float(v)
def hunt_median(name):
    for b in hunt_runs:
        if b.get("run_name", "").startswith(name) and b.get("aggregate_name") == "median":
            return unit_s(b)
    raise SystemExit("no median for " + name)
bare_scan = hunt_median("BM_FirstScan_Bare")
for arg, label in (("0", "unknown u8 at every byte"), ("1", "u32 = V")):
    t = hunt_median(f"BM_FirstScan_Program/{arg}/")
    row("10", f"hunt: first scan of 2 MiB, {label}",
        f"program {t * 1e3:.3g} ms, the same page reads bare {bare_scan * 1e3:.3g} ms: ratio **{t / bare_scan:.2f}**",
        "ratio ≤ 1.2", t / bare_scan <= 1.2)
hunt_acc = hunt["first_scan_port_accesses"]
row("10", "hunt: port accesses of that first scan",
    f"{hunt_acc / 1e6:.2f} M ({hunt['first_scan_port_writes'] / 1e6:.2f} M writes, "
    f"{hunt['first_scan_port_reads'] / 1e6:.2f} M reads) = {hunt_acc / hunt['first_scan_bytes']:.2f} per byte; "
    f"real card ≈ accesses × 1 µs = **{hunt_acc * 1e-6:.1f} s**", "counted", None)
row("10", "hunt: next scan with 2 candidates left",
    f"{hunt['next_scan_two_left_port_accesses']:.0f} port accesses (2 reads of 4 bytes, 1 resume): "
    f"real card ≈ {hunt['next_scan_two_left_port_accesses'] * 1e-3:.2f} ms", "only the candidates' bytes",
    hunt["next_scan_two_left_port_accesses"] < 250)
sparse = hunt["next_scan_1000_u16_port_accesses"]
paged = hunt["next_scan_1000_u16_page_reads_port_accesses"]
row("10", "hunt: next scan of 1,000 scattered u16 candidates (sparse reads)",
    f"**{sparse / 1e3:.1f} k** port accesses (real card ≈ {sparse * 1e-3:.0f} ms); reading their "
    f"pages instead {paged / 1e6:.2f} M: {paged / sparse:.0f}× fewer", "< 100 k", sparse < 100000)
pointer_scan = hunt_median("BM_PointerScan/2/")
pointer_chains = next(b["chains"] for b in hunt_runs if b.get("run_name", "").startswith("BM_PointerScan/2/"))
row("10", "hunt: pointer scan of 2 MiB at depth 2, offsets up to $1000 (a word in 8 a pointer)",
    f"**{pointer_scan * 1e3:.3g} ms** on the PC after one read of RAM (the first scan's "
    f"{hunt['snapshot_port_accesses'] / 1e6:.2f} M port accesses); {pointer_chains:.0f} chains found",
    "< 1 s", pointer_scan < 1)
snap_extra = hunt["snapshot_memory_bytes"] - hunt["snapshot_range_bytes"]
row("10", "hunt: memory per snapshot of 2 MiB",
    f"the range's {hunt['snapshot_range_bytes']:.0f} bytes + **{snap_extra:.0f}** bytes "
    f"(a second: + {hunt['snapshot_second_memory_bytes'] - hunt['snapshot_range_bytes']:.0f}); "
    f"taking one: one read of the range", "range + a small constant", snap_extra < 4096)

cheat_runs = json.load(open(os.path.join(work, "cheat.json")))["benchmarks"]
cheat = {}
for line in open(os.path.join(work, "cheat.txt")):
    k, _, v = line.strip().partition("=")
    if k.replace("_", "").isalnum() and k.islower() and v.replace(".", "", 1).isdigit():
        cheat[k] = float(v)
def cheat_median(name):
    for b in cheat_runs:
        if b.get("run_name", "").startswith(name) and b.get("aggregate_name") == "median":
            return unit_s(b)
    raise SystemExit("no median for " + name)
imp = {n: cheat_median(f"BM_Import/{n}") for n in (100000, 300000, 1000000)}
row("11", "import of 100 k, 300 k and 1 M distinct codes (parse, then lock each)",
    f"{imp[100000] * 1e3:.0f} ms, {imp[300000] * 1e3:.0f} ms, **{imp[1000000]:.2f} s**; "
    f"1 M takes {imp[1000000] / imp[100000]:.1f}× the time of 100 k (n² would be 100×)",
    "1 M in a few seconds, n log n", imp[1000000] < 5 and imp[1000000] / imp[100000] < 20)
for key, label in (("ten_plain", "10 plain cheats"), ("fifty_mixed", "50 cheats, 10 behind conditions")):
    c = lambda k: cheat[f"{key}_{k}"]
    row("11", f"cheat round, {label} ({c('lines'):.0f} lines)",
        f"{c('steady_port_accesses'):.0f} port accesses a round ({c('steady_reads'):.0f} reads, "
        f"{c('steady_writes'):.0f} writes) while the values hold, {c('worst_port_accesses'):.0f} when the game "
        f"undid every write: console halted **{c('steady_halted_percent'):.2f} %** / "
        f"{c('worst_halted_percent'):.2f} % of the time at 20 rounds/s on a card at 1 µs an access",
        "< 3 % for the 50" if key == "fifty_mixed" else "counted",
        c("worst_halted_percent") < 3 if key == "fifty_mixed" else None)

def figures(name):
    out = {}
    for line in open(os.path.join(work, name)):
        k, _, v = line.strip().partition("=")
        try:
            out[k] = float(v)
        except ValueError:
            pass
    return out

race = figures("race.txt")
if "hunt_ms" in race:
    hm, sm, net = race["hunt_ms"], race["scanmem_ms"], race["scanmem_net_ms"]
    row("12", "hunt against scanmem: u16 = V first scan of 2 MiB and five next scans, 1,000 matches",
        f"hunt on the simulator **{hm:.1f} ms** (median of {race['rounds']:.0f}; {race['hunt_ms_min']:.1f} "
        f"to {race['hunt_ms_max']:.1f}), {race['hunt_port_accesses'] / 1e6:.2f} M port accesses "
        f"({race['hunt_first_scan_port_accesses'] / 1e6:.2f} M the first scan); scanmem on a process "
        f"holding the image {sm:.1f} ms, {net:.1f} ms of it the scans (less a run that only attaches): "
        f"ratio **{hm / net:.2f}** to the scans, {hm / sm:.2f} to the whole run; both pinned to core "
        f"{race['cpu']:.0f}, alternated", "hunt < scanmem", hm < net)

bridges = figures("bridges.txt")
if "pcsxr_dump_s" in bridges:
    d, raw, req = bridges["pcsxr_dump_s"], bridges["pcsxr_raw_s"], bridges["pcsxr_raw_request_s"]
    row("13", "dump of 2 MiB over pcsxr against one raw request of its debug socket",
        f"bridge {d * 1e3:.0f} ms (median of {bridges['pcsxr_rounds']:.0f}; {bridges['pcsxr_dump_fetches']:.0f} "
        f"{'read' if bridges['pcsxr_dump_fetches'] == 1 else 'reads'} of RAM, "
        f"{bridges['pcsxr_dump_round_trips']:.0f} requests in all); by hand (pause, one "
        f"request of 2 MiB, resume) {raw * 1e3:.1f} ms, the request alone {req * 1e3:.1f} ms: "
        f"ratio **{d / raw:.2f}**", "ratio ≤ 1.5", d / raw <= 1.5)
if "gdb_dump_s" in bridges:
    d, g = bridges["gdb_dump_s"], bridges["gdb_multiarch_net_s"]
    row("13", "dump of 2 MiB over QEMU's gdbstub against gdb-multiarch's own dump",
        f"bridge {d * 1e3:.0f} ms (median of {bridges['gdb_rounds']:.0f}; {bridges['gdb_dump_round_trips']:.0f} "
        f"requests); gdb-multiarch `dump binary memory` {g * 1e3:.0f} ms (a session with it "
        f"{bridges['gdb_multiarch_session_s'] * 1e3:.0f} ms less one that only connects "
        f"{bridges['gdb_multiarch_empty_s'] * 1e3:.0f} ms): ratio **{d / g:.2f}**", "ratio ≤ 1.5",
        d / g <= 1.5)

rows.sort(key=lambda r: int(r[0]))  # stable: each figure's rows stay in order
now = datetime.datetime.now().astimezone()
head = ("| # | figure | measured | goal | met |\n"
        "|---|---|---|---|---|\n")
table = head + "".join(f"| {' | '.join(r)} |\n" for r in rows)
print(table, end="")

with open(results, "w") as f:
    f.write("# Benchmark results\n\n")
    f.write(f"{now:%Y-%m-%d %H:%M %Z}, {cores} cores ({cpu}), load average {load_before} before "
            f"and {load_after} after; made with `make bench` (bench/run.sh build-bench, a "
            "Release build against the simulated console).\n\n")
    f.write(table)
    f.write("\nLink bytes are the writes to the card's data register; port accesses are every "
            "read and write of the card's registers (a real card takes about a microsecond for "
            "each). \"Bare\" drives the same byte sequence straight into the simulator "
            "(bench/bare_link.h; link_bench checks that the traces are equal). Times are medians "
            "of repeated runs (row 10: the program's and the bare runs interleaved on one core, "
            "the idlest); the callgrind rows count instructions, which do not depend on the "
            "machine's load. CPU figures are the scheduler's nanosecond counters "
            "(/proc/PID/task/*/schedstat) over 10 s. \"Own\" instructions leave out those spent in the simulated card "
            "and console (SimCard's Out, In and Exchanges, inclusive).\n")
EOF
echo "(written to bench/RESULTS.md)" >&2
