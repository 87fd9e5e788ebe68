# SPDX-License-Identifier: MIT
# Makes the benchmark table from one run of bench/run.sh: bench/RESULTS.md
# (the table and its notes) and docs/performance.md (bench/performance.md.in
# with every {name} filled in from the same figures), each headed by the
# date, the commit, the machine and its load. Nothing in either is typed in
# by hand.
#
#   python3 bench/tables.py WORK RESULTS CORES LOAD_BEFORE LOAD_AFTER COMMIT TEMPLATE PERFORMANCE
import datetime
import json
import os
import sys

work, results, cores, load_before, load_after, commit, template, performance = sys.argv[1:9]

cpu = "unknown CPU"
for line in open("/proc/cpuinfo"):
    if line.startswith("model name"):
        cpu = line.split(":", 1)[1].strip()
        break


def path(name):
    return os.path.join(work, name)


def unit_s(b):
    return b["real_time"] * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]


def medians(name):
    runs = json.load(open(path(name)))["benchmarks"]

    def median(prefix):
        for b in runs:
            if b.get("run_name", "").startswith(prefix) and b.get("aggregate_name") == "median":
                return b
        raise SystemExit("tables.py: no median for " + prefix)
    return runs, median


def figures(name):
    """key=value lines; a value's leading number (text after it is a note)."""
    out = {}
    if not os.path.exists(path(name)):
        return out
    for line in open(path(name)):
        k, sep, v = line.strip().partition("=")
        if not sep or not k.replace("_", "").isalnum():
            continue
        word = v.split()[0] if v.split() else ""
        try:
            out[k] = float(word)
        except ValueError:
            pass
    return out


link_runs, link_median = medians("link.json")
term = figures("terminal.txt")
acc = figures("accesses.txt")
hunt_runs, hunt_median_b = medians("hunt.json")
hunt = figures("hunt.txt")
cheat_runs, cheat_median_b = medians("cheat.json")
cheat = figures("cheat.txt")
race = figures("race.txt")
bridges = figures("bridges.txt")
locks = figures("locks.txt")

cg = {}
for line in open(path("callgrind.txt")):
    kind, side, run, ir, nbytes, sim, count = line.split()
    cg.setdefault((kind, side), []).append((int(ir), int(nbytes), int(sim), int(count)))

F = {}  # the figures the prose of docs/performance.md names
rows = []


def row(fig, what, measured, floor, ratio, goal, met):
    rows.append((fig, what, measured, floor, ratio, goal,
                 "—" if met is None else "yes" if met else "**no**"))


def card(n):
    s = n * 1e-6
    if s < 1:
        return f"{s * 1e3:.2g} ms"
    return f"{s:.3g} s" if s < 60 else f"{s / 60:.1f} min"


def mb(x):
    return f"{x / 1e6:.1f} M link bytes/s"


def data_floor(nbytes):
    """Reading n bytes: 3 accesses a byte (the request's write, the status
    poll, the read), the framing aside."""
    return 3 * nbytes


# 1. The page read and the search, the program against the fair bare driver.
ratios = {}
for key, label, unit, scale, goal in (
        ("PageRead", "page read (DisplayRam, 355 link bytes), the same page", "µs", 1e6, 1.3),
        ("PageReadMoving", "page read, the page a row further each time (every row changes)", "µs", 1e6, 1.3),
        ("Search", "search 80000000-80200000, no match", "ms", 1e3, 1.5)):
    p, b = link_median(f"BM_{key}_Program"), link_median(f"BM_{key}_Bare")
    tp, tb = unit_s(p), unit_s(b)
    ratio = tp / tb
    cpu_s = p["cpu_time"] * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[p["time_unit"]]
    ratios[key] = (tp, ratio, cpu_s)
    F[f"{key.lower()}_ratio"] = f"{ratio:.2f}"
    F[f"{key.lower()}_program"] = f"{tp * scale:.3g} {unit}"
    F[f"{key.lower()}_bare"] = f"{tb * scale:.3g} {unit}"
    row("1", label, f"program {tp * scale:.3g} {unit} ({mb(p['link_bytes'] / tp)})",
        f"bare {tb * scale:.3g} {unit}", f"**{ratio:.2f}**", f"≤ {goal}", ratio <= goal)

for key, label in (("Search_Block", "search 80000000-80200000, block search (-b)"),
                   ("SearchCommon_Program", "common first byte, byte walk"),
                   ("SearchCommon_Block", "common first byte, block search (-b)")):
    b = link_median(f"BM_{key}")
    ms = unit_s(b) * 1e3
    row("1", label, (f"{ms:.3g}" if ms < 1000 else f"{ms:.0f}") + f" ms on the simulator ({mb(b['link_bytes'] / unit_s(b))})",
        "— (no bare driver for it; its port accesses in row 7)", "—", "—", None)

# 2. The search typed into the program in a terminal.
if "search_wall_ms" in term:
    wall = term["search_wall_ms"] / 1e3
    vs = wall / ratios["Search"][0]
    cpu_vs = term["search_cpu_ms"] / 1e3 / ratios["Search"][2]
    kb = term["search_terminal_bytes"] / 1e3
    nruns = int(term["search_runs"])
    second = term.get("search2_wall_ms", term["search_wall_ms"])
    held = abs(second - term["search_wall_ms"]) / term["search_wall_ms"] * 100
    F["terminal_search_ratio"] = f"{vs:.2f}"
    row("2", "F9 search in the terminal (pty), Enter to repaint",
        f"{wall * 1e3:.0f} ms (median of {nruns}; middle half {term['search_wall_ms_q1']:.0f} to "
        f"{term['search_wall_ms_q3']:.0f}); a second set of {nruns}: {second:.0f} ms, {held:.1f} % apart; "
        f"CPU time {cpu_vs:.2f}× figure 1's; {kb:.1f} kB to the terminal",
        f"figure 1's search {ratios['Search'][0] * 1e3:.0f} ms", f"**{vs:.2f}**",
        "≤ 1.5; output ≤ a few 100 kB; the sets within 10 %", vs <= 1.5 and kb <= 500 and held <= 10)

# 3, 4, 8, 9. Continuous diff, idle, start.
if "cdiff_still_refreshes_per_s" in term:
    row("3", "continuous diff, RAM image, nothing changes",
        f"{term['cdiff_still_refreshes_per_s']:.0f} refreshes/s; "
        f"{term['cdiff_still_bytes_per_refresh']:.3g} bytes/refresh to the terminal",
        "0 bytes", "—", "nothing beyond the cursor", term["cdiff_still_terminal_bytes_per_s"] == 0)
    row("3", "continuous diff, one byte changes every refresh",
        f"{term['cdiff_onebyte_refreshes_per_s']:.0f} refreshes/s; "
        f"{term['cdiff_onebyte_bytes_per_refresh']:.3g} bytes/refresh "
        f"({term['cdiff_onebyte_bytes_per_frame']:.0f} bytes/frame, "
        f"{term['cdiff_onebyte_frames_per_s']:.0f} frames/s)",
        "—", "—", "small; ≤ ~60 frames/s", term["cdiff_onebyte_frames_per_s"] <= 65)
    row("3", "continuous diff, the demo running",
        f"{term['cdiff_demo_refreshes_per_s']:.0f} refreshes/s; "
        f"{term['cdiff_demo_bytes_per_refresh']:.3g} bytes/refresh "
        f"({term['cdiff_demo_bytes_per_frame']:.0f} bytes/frame, "
        f"{term['cdiff_demo_frames_per_s']:.0f} frames/s)",
        "—", "—", "≤ ~60 frames/s", term["cdiff_demo_frames_per_s"] <= 65)
if "idle_cpu_percent" in term:
    F["idle_cpu_percent"] = f"{term['idle_cpu_percent']:.3f}"
    row("4", "idle, continuous diff off, 10 s",
        f"**{term['idle_cpu_percent']:.3f} %** of a core ({term['idle_cpu_s'] * 1e3:.1f} ms CPU in "
        f"{term['idle_seconds']:.1f} s); {term['idle_terminal_bytes']:.0f} bytes to the terminal",
        "0 %", "—", "< 1 %", term["idle_cpu_percent"] < 1.0)
if "start_first_page_ms" in term:
    row("4", "start to the first full page",
        f"{term['start_first_page_ms']:.1f} ms (median of 5; {term['start_first_page_ms_min']:.1f} to "
        f"{term['start_first_page_ms_max']:.1f})", "—", "—", "—", None)

# 5, 6. Instruction counts.
for kind, label in (("search", "callgrind: search over 64 KiB of start addresses"),
                    ("page", "callgrind: 200 page reads, the page a row further each time")):
    if (kind, "program") not in cg:
        continue
    per = lambda side: [ir / n for ir, n, _, _ in cg[(kind, side)]]
    p, b = per("program"), per("bare")
    stable = len(set(ir for ir, _, _, _ in cg[(kind, "program")])) == 1
    row("5", label, f"program {' / '.join(f'{x:.2f}' for x in p)} instructions per link byte",
        f"bare {b[0]:.2f}", f"{p[0] / b[0]:.2f}", "same from run to run", stable)


def own(kind, side):
    ir, _, sim, count = cg[(kind, side)][0]
    return (ir - sim) / (count * 1024 if kind != "page" else count)


if ("search", "program") in cg:
    prog, bare = own("search", "program"), own("search", "bare")
    row("6", "own instructions per search address (simulator's share taken out)",
        f"program **{prog:.0f}**; block search (-b) {own('block', 'program'):.1f}; common first byte: "
        f"walk {own('common', 'program'):.0f}, block {own('common', 'block'):.1f}",
        f"bare {bare:.0f}", f"{prog / bare:.2f}", "≤ 400", prog <= 400)
    prog, bare = own("page", "program"), own("page", "bare")
    F["page_own_instructions"] = f"{prog:,.0f}"
    F["page_bare_instructions"] = f"{bare:,.0f}"
    row("6", "own instructions per page read, the page a row further each time (read, resume, paint)",
        f"program **{prog:.0f}**", f"bare {bare:.0f} (reads only, no painting)", f"{prog / bare:.2f}",
        "≤ 10,000", prog <= 10000)

# 7. Port accesses against what the bytes cost.
if acc:
    ram = 2 * 1024 * 1024
    for name, label, floor_bytes in (
            ("search_walk", "search 80000000-80200000, byte walk", ram),
            ("search_block", "the same, block search (-b)", ram),
            ("common_walk", "common first byte (00...), byte walk", ram),
            ("common_block", "common first byte, block search (-b)", ram),
            ("page_read", "page read (DisplayRam)", None),
            ("ram_read_320", "all 2 MiB read as a dump reads it, read size 320 (the default)", ram),
            ("ram_read_32767", "the same, `--read-size 32767`", ram)):
        n = acc[name]
        if floor_bytes is None:
            floor = 80 + 3 * 320 + 12  # one read command of the page and the resume
            floor_text = f"{floor:,} (one read command of 320 bytes and the resume)"
        else:
            floor = data_floor(floor_bytes)
            floor_text = f"{floor:,} (3 a byte of the range read once)"
        ratio = n / floor
        F[f"{name}_accesses"] = f"{int(n):,}"
        F[f"{name}_over_floor"] = f"{(ratio - 1) * 100:.1f}"
        F[f"{name}_over_floor_2"] = f"{(ratio - 1) * 100:.2f}"
        F[f"{name}_card"] = card(n)
        goal, met = "—", None
        if name == "ram_read_32767":
            goal, met = "within 0.2 %", ratio <= 1.002
        row("7", label, f"{int(n):,} port accesses = **{card(n)}** on a real card (1 µs an access)",
            floor_text, f"{ratio:.4g}", goal, met)

if "cdiff_demo_demo_frames_per_s" in term:
    free = term["cdiff_free_demo_frames_per_s"]
    paced = term["cdiff_demo_demo_frames_per_s"]
    F["cdiff_demo_cpu_percent"] = f"{term['cdiff_demo_cpu_percent']:.2f}"
    row("8", "the demo's frame rate under continuous diff (default -r30)",
        f"**{paced:.1f}** frames/s; with -r0 (the original's pace) {term['cdiff_demo_r0_demo_frames_per_s']:.1f}",
        f"{free:.1f} running free", f"{paced / free:.2f}", "≥ 0.9", paced >= 0.9 * free)
    row("8", "CPU under continuous diff, the demo running, 10 s",
        f"**{term['cdiff_demo_cpu_percent']:.2f} %** of a core at -r30; "
        f"{term['cdiff_demo_r0_cpu_percent']:.0f} % at -r0", "—", "—", "< 5 %",
        term["cdiff_demo_cpu_percent"] < 5)
    F["onebyte_frame_bytes"] = f"{term['cdiff_onebyte_bytes_per_frame']:.1f}"
    row("9", "terminal bytes for a frame in which one page byte changed",
        f"**{term['cdiff_onebyte_bytes_per_frame']:.1f}** bytes; a frame of the running demo "
        f"{term['cdiff_demo_bytes_per_frame']:.0f} bytes", "—", "—", "≤ 30",
        term["cdiff_onebyte_bytes_per_frame"] <= 30)

# 10. The hunt.
bare_scan = unit_s(hunt_median_b("BM_FirstScan_Bare"))
for arg, label in (("0", "unknown u8 at every byte"), ("1", "u32 = V")):
    t = unit_s(hunt_median_b(f"BM_FirstScan_Program/{arg}/"))
    F[f"first_scan_{arg}_ratio"] = f"{t / bare_scan:.2f}"
    row("10", f"hunt: first scan of 2 MiB, {label}", f"program {t * 1e3:.3g} ms",
        f"the same read commands bare {bare_scan * 1e3:.3g} ms", f"**{t / bare_scan:.2f}**", "≤ 1.1",
        t / bare_scan <= 1.1)
hunt_acc = hunt["first_scan_port_accesses"]
F["first_scan_accesses"] = f"{hunt_acc / 1e6:.2f} M"
row("10", "hunt: port accesses of that first scan",
    f"{hunt_acc / 1e6:.2f} M ({hunt['first_scan_port_writes'] / 1e6:.2f} M writes, "
    f"{hunt['first_scan_port_reads'] / 1e6:.2f} M reads); real card ≈ **{hunt_acc * 1e-6:.1f} s**",
    f"{data_floor(hunt['first_scan_bytes']):,.0f} (3 a byte)", f"{hunt_acc / data_floor(hunt['first_scan_bytes']):.3f}",
    "counted", None)
two = hunt["next_scan_two_left_port_accesses"]
row("10", "hunt: next scan with 2 candidates left (u32)", f"{two:.0f} port accesses: real card ≈ {two * 1e-3:.2f} ms",
    "196 (a read command of 4 bytes each, the resume)", f"{two / 196:.2f}", "only the candidates' bytes", two < 250)
sparse = hunt["next_scan_1000_u16_port_accesses"]
sparse_floor = hunt["next_scan_1000_u16_floor_port_accesses"]
paged = hunt["next_scan_1000_u16_page_reads_port_accesses"]
F["sparse_accesses"] = f"{sparse:,.0f}"
F["sparse_ratio"] = f"{sparse / sparse_floor:.2f}"
row("10", "hunt: next scan of 1,000 scattered u16 candidates (sparse reads)",
    f"**{sparse:,.0f}** port accesses (real card ≈ {sparse * 1e-3:.0f} ms); reading their pages instead "
    f"{paged / 1e6:.2f} M", f"{sparse_floor:,.0f} (a read command for each cluster of candidates, the resume)",
    f"{sparse / sparse_floor:.2f}", "< 100 k", sparse < 100000)
pointer_scan = unit_s(hunt_median_b("BM_PointerScan/2/"))
pointer_chains = next(b["chains"] for b in hunt_runs if b.get("run_name", "").startswith("BM_PointerScan/2/"))
row("10", "hunt: pointer scan of 2 MiB at depth 2, offsets up to $1000 (a word in 8 a pointer)",
    f"**{pointer_scan * 1e3:.3g} ms** on the PC after one read of RAM; {pointer_chains:.0f} chains found",
    "—", "—", "< 1 s", pointer_scan < 1)
snap_extra = hunt["snapshot_memory_bytes"] - hunt["snapshot_range_bytes"]
row("10", "hunt: memory per snapshot of 2 MiB",
    f"{hunt['snapshot_memory_bytes']:.0f} bytes (a second: + "
    f"{hunt['snapshot_second_memory_bytes'] - hunt['snapshot_range_bytes']:.0f} beyond its range); taking one: "
    f"one read of the range", f"{hunt['snapshot_range_bytes']:.0f} (the range)",
    f"{hunt['snapshot_memory_bytes'] / hunt['snapshot_range_bytes']:.5f}", "range + a small constant",
    snap_extra < 4096)

# 11. Cheats.
imp = {n: unit_s(cheat_median_b(f"BM_Import/{n}")) for n in (100000, 300000, 1000000)}
row("11", "import of 100 k, 300 k and 1 M distinct codes (parse, then lock each)",
    f"{imp[100000] * 1e3:.0f} ms, {imp[300000] * 1e3:.0f} ms, **{imp[1000000]:.2f} s**; 1 M takes "
    f"{imp[1000000] / imp[100000]:.1f}× the time of 100 k", "10× for n log n (n² would be 100×)",
    f"{imp[1000000] / imp[100000] / 10:.2f}", "1 M in a few seconds", imp[1000000] < 5 and imp[1000000] / imp[100000] < 20)
for key, label, goal in (
        ("ten_plain", "10 plain cheats", None),
        ("fifty_mixed", "50 cheats, 10 behind conditions, clustered as a game's lists are", 3),
        ("fifty_scattered", "50 scattered 16-bit cheats", None),
        ("fifty_scattered_conditions", "50 scattered 16-bit cheats, 10 behind tests of their own", None)):
    if f"{key}_lines" not in cheat:
        continue
    c = lambda k: cheat[f"{key}_{k}"]
    pct = lambda n: n * 20 * 1e-6 * 100
    steady, worst = c("steady_port_accesses"), c("worst_port_accesses")
    fs, fw = c("steady_floor_port_accesses"), c("worst_floor_port_accesses")
    F[f"{key}_halted"] = f"{pct(worst):.2f}"
    F[f"{key}_steady_ratio"] = f"{steady / fs:.2f}"
    row("11", f"cheat round, {label} ({c('lines'):.0f} lines)",
        f"{steady:.0f} port accesses a round ({c('steady_reads'):.0f} reads, {c('steady_writes'):.0f} writes) "
        f"while the values hold, {worst:.0f} when the game undid every write: console halted "
        f"**{pct(steady):.2f} %** / {pct(worst):.2f} % of the time at 20 rounds/s on a card at 1 µs an access",
        f"{fs:.0f} / {fw:.0f}", f"{steady / fs:.2f} / {worst / fw:.2f}",
        f"< {goal} %" if goal else "counted", pct(worst) < goal if goal else None)

# 12. The hunt against scanmem, the same bytes at the same offsets.
if "hunt_ms" in race:
    hm, sm, net = race["hunt_ms"], race["scanmem_ms"], race["scanmem_net_ms"]
    F["race_ratio"] = f"{hm / net:.2f}"
    row("12", "hunt against scanmem: u16 = V first scan and five next scans, 1,000 matches, the same "
        "2,097,152 bytes at every byte offset on both sides (scanmem kept to the image's own mapping with "
        "`dregion`, the hunt at alignment 1)",
        f"hunt on the simulator **{hm:.1f} ms** (median of {race['rounds']:.0f}; {race['hunt_ms_min']:.1f} to "
        f"{race['hunt_ms_max']:.1f}), {race['hunt_port_accesses'] / 1e6:.2f} M port accesses",
        f"— (scanmem on a process holding the image: {sm:.1f} ms, {net:.1f} ms of it the scans, less a run "
        f"that only attaches)", f"{hm / net:.2f} to scanmem's scans",
        "hunt < scanmem", hm < net)

# 13. The bridges against the emulators' plainest clients.
if "pcsxr_dump_s" in bridges:
    d, raw, req = bridges["pcsxr_dump_s"], bridges["pcsxr_raw_s"], bridges["pcsxr_raw_request_s"]
    F["pcsxr_ratio"] = f"{d / raw:.2f}"
    row("13", "dump of 2 MiB over pcsxr",
        f"bridge {d * 1e3:.0f} ms (median of {bridges['pcsxr_rounds']:.0f}; {bridges['pcsxr_dump_fetches']:.0f} "
        f"read of RAM, {bridges['pcsxr_dump_round_trips']:.0f} requests); by hand (pause, one request of "
        f"2 MiB, resume) {raw * 1e3:.1f} ms: ratio {d / raw:.2f}",
        f"the request alone {req * 1e3:.1f} ms", f"**{d / req:.2f}**", "≤ 1.5 of the client by hand",
        d / raw <= 1.5)
if "gdb_dump_s" in bridges:
    d, g = bridges["gdb_dump_s"], bridges["gdb_multiarch_net_s"]
    plain = bridges.get("gdb_plain_s")
    if plain is not None:
        ratio = bridges["gdb_plain_ratio"]
        F["gdb_plain_ratio"] = f"{ratio:.2f}"
        F["gdb_requests"] = f"{bridges['gdb_dump_round_trips']:.0f}"
        F["gdb_piece"] = f"{bridges['gdb_plain_piece']:,.0f}"
        row("13", "dump of 2 MiB over QEMU's gdbstub",
            f"bridge {d * 1e3:.0f} ms (median of {bridges['gdb_rounds']:.0f}; {bridges['gdb_dump_round_trips']:.0f} "
            f"requests); gdb-multiarch `dump binary memory` {g * 1e3:.0f} ms (a session with it less one that "
            f"only connects)",
            f"a plain client in the stub's packet size ({bridges['gdb_plain_piece']:.0f} bytes a request, "
            f"{bridges['gdb_plain_requests']:.0f} requests) {plain * 1e3:.0f} ms",
            f"**{ratio:.2f}** (median of the rounds' ratios)", "≤ 1.25", ratio <= 1.25)

# 14. Locks and dumps through the command mode.
if "lock_rate_per_s" in locks:
    row("14", "one u16 lock, 11 s, through the command mode (port trace on)",
        f"{locks['lock_rate_per_s']:.1f} writes a second; a round {locks['accesses_per_round_one_lock']:.0f} "
        f"port accesses (the write command {locks['accesses_per_lock_write']:.0f}, the resume "
        f"{locks['accesses_per_resume']:.0f}); CPU {locks['lock_cpu_ms']:.1f} ms in 10 s",
        "57 (a write command of 2 bytes, the resume)", f"{locks['accesses_per_round_one_lock'] / 57:.2f}",
        "counted", None)
    row("14", "dump of 2 MiB through the command mode (port trace on)",
        f"{locks['dump_read_commands']:.0f} read commands, {locks['dump_port_accesses']:,.0f} port accesses "
        f"(real card ≈ {card(locks['dump_port_accesses'])}); {locks['dump_wall_s']:.2f} s on the simulator",
        f"{data_floor(2 * 1024 * 1024):,} (3 a byte)", f"{locks['dump_port_accesses'] / data_floor(2 * 1024 * 1024):.3f}",
        "counted", None)

# 15. Cross-references over 2 MiB in memory, after the one read of the range.
if os.path.exists(path("xrefs.json")):
    _, xrefs_median = medians("xrefs.json")
    x = {args: unit_s(xrefs_median(f"BM_Xrefs2MiB/{args}")) for args in ("0/0", "1/0", "1/1")}
    F["xrefs_far_ms"] = f"{x['0/0'] * 1e3:.2g}"
    F["xrefs_gp_ms"] = f"{x['1/0'] * 1e3:.2g}"
    F["xrefs_near_ms"] = f"{x['1/1'] * 1e3:.3g}"
    row("15", "cross-references to one address over 2 MiB of code (524,288 words), on the PC after the "
        "one read of the range",
        f"**{x['0/0'] * 1e3:.2g} ms** with one `lui` in 32 near the address; {x['1/0'] * 1e3:.2g} ms with gp "
        f"known; {x['1/1'] * 1e3:.3g} ms with every fourth word a `lui` of its block", "—", "—", "< 100 ms",
        max(x.values()) < 0.1)

rows.sort(key=lambda r: int(r[0]))  # stable: each figure's rows stay in order
now = datetime.datetime.now().astimezone()
head = ("| # | figure | measured | floor | ratio to the floor | goal | met |\n"
        "|---|---|---|---|---|---|---|\n")
table = head + "".join(f"| {' | '.join(r)} |\n" for r in rows)
print(table, end="")

stamp = (f"{now:%Y-%m-%d %H:%M %Z}, commit {commit}, {cores} cores ({cpu}), load average {load_before} "
         f"before and {load_after} after; made with `make bench` (bench/run.sh build-bench, a Release build "
         "against the simulated console, and the emulators where they are installed).")
notes = ("Link bytes are the writes to the card's data register; port accesses are every read and write of "
         "the card's registers (a real card takes about a microsecond for each). The floor of a time is the "
         "same work done the plainest way: \"bare\" makes the program's own calls into the simulator with "
         "none of its layers, the same accesses and the same runs of exchanges handed to the simulated card "
         "(bench/bare_link.h; link_bench and hunt_bench check the two sides call for call before measuring); "
         "for a bridge, the emulator's plainest client. The floor of a count of port accesses is what its "
         "bytes cost on the link: 3 accesses a byte read (a request, a status poll, a read), and for sparse "
         "work one command's framing for each cluster of bytes closer than a framing's worth. Times are "
         "medians of repeated runs, the two sides interleaved; the callgrind rows count instructions, which do "
         "not depend on the machine's load. CPU figures are the scheduler's nanosecond counters "
         "(/proc/PID/task/*/schedstat) over 10 s. \"Own\" instructions leave out those spent in the simulated "
         "card and console (SimCard's Out, In and Exchanges, inclusive).\n")

with open(results, "w") as f:
    f.write("# Benchmark results\n\n" + stamp + "\n\n" + table + "\n" + notes)


class Strict(dict):
    def __missing__(self, key):
        raise SystemExit(f"tables.py: the template names {{{key}}}, which this run did not measure")


F["stamp"] = stamp
F["table"] = table
F["notes"] = notes
with open(template) as t:
    text = t.read().format_map(Strict(F))
with open(performance, "w") as f:
    f.write(text)
