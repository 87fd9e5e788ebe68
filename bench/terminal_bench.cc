// SPDX-License-Identifier: MIT
// The program in a pseudo-terminal, with libvterm as the terminal:
//   search   F9 over the default range for a text that does not occur: wall
//            time from Enter to the repainted page, bytes sent to the terminal;
//            two sets of kSearchRuns runs, the median of each
//   (every CPU time is the scheduler's nanosecond count, over kCpuWindow)
//   start    time from the start to the first full page (median of runs)
//   idle     CPU time of the idle program, continuous diff off
//   cdiff    continuous diff against a RAM image (nothing changes), with one
//            byte changing, and against the demo: refreshes per second and
//            the bytes sent to the terminal
// Prints one "name=value" line per figure on standard output.
//
//   terminal_bench [search|start|idle|cdiff ...]   (default: all)
#include <dirent.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness/pty_session.h"

using memkite::e2e::Key;
using memkite::e2e::PtyOptions;
using memkite::e2e::PtySession;
using memkite::e2e::TempDir;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// Occurs nowhere in the demo's RAM, and holds no letter whose code is also a
// key's scan code (K is Left, M is Right in the field).
const char kPattern[] = "ZQXJYV";

// Runs of the terminal search in each of its two sets.
constexpr int kSearchRuns = 40;
// Every CPU figure is taken over this long.
constexpr std::chrono::seconds kCpuWindow(10);

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Print(const char* name, double v) { std::printf("%s=%.6g\n", name, v); }

[[noreturn]] void Fail(const std::string& what, const PtySession& s) {
  std::fprintf(stderr, "terminal_bench: %s\n%s\n", what.c_str(), s.Dump().c_str());
  std::exit(1);
}

// The first page at 0x80100000 with its frame: the first and last row labels
// and the key bar.
bool FullPage(const PtySession& s) {
  return s.Text(3, 4, 11) == "$80100000: " && s.Text(3, 23, 11) == "$80100130: " &&
         s.Text(2, 25, 7) == "F1-Grab";
}

// Pumps the program's output for `d`, however much of it comes. When
// `frames` is given, counts the bursts of output: the terminal is sent a
// frame in a few write calls within a fraction of a millisecond, and frames
// come at least 16 ms apart.
void PumpFor(PtySession& s, Clock::duration d, int* frames = nullptr) {
  const Clock::time_point end = Clock::now() + d;
  Clock::time_point last_arrival = Clock::now() - std::chrono::seconds(1);
  for (Clock::time_point now = Clock::now(); now < end && s.running(); now = Clock::now()) {
    if (!s.Pump(std::chrono::duration_cast<milliseconds>(end - now) + milliseconds(1))) continue;
    const Clock::time_point at = Clock::now();
    if (frames != nullptr && at - last_arrival > milliseconds(5)) ++*frames;
    last_arrival = at;
  }
}

void Quit(PtySession& s) {
  s.SendKey(Key::kEsc);
  const memkite::e2e::ExitStatus st = s.WaitExit(milliseconds(20000));
  if (!st.Is(0)) Fail("the program did not end with status 0: " + st.ToString(), s);
}

// The CPU time of every thread of `pid` so far, in nanoseconds, from the
// scheduler's own counters (/proc/PID/task/TID/schedstat, its first field):
// exact to the nanosecond, where utime and stime move in 10 ms ticks.
// -1 when they cannot be read.
long long CpuNs(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return -1;
  long long sum = 0;
  bool any = false;
  while (const dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream f(tasks + "/" + e->d_name + "/schedstat");
    long long ns = 0;
    if (f >> ns) {
      sum += ns;
      any = true;
    }
  }
  closedir(dir);
  return any ? sum : -1;
}

PtyOptions SimOptions(const std::string& link = "sim") {
  PtyOptions o;
  o.env = {"MEMKITE_LINK=" + link};
  return o;
}

void Start(PtySession& s, const std::string& path, const std::vector<std::string>& args,
           const PtyOptions& o) {
  if (!s.Start(path, args, o)) Fail("cannot start " + path + ": " + s.error(), s);
}

struct SearchRun {
  double wall_ms = 0;
  double cpu_ms = 0;  // the program's CPU time over the same span
  uint64_t bytes = 0;
  bool progress_seen = false;
};

SearchRun SearchOnce() {
  SearchRun run;
  PtySession s;
  Start(s, MEMKITE_BIN, {}, SimOptions());
  if (!s.WaitFor(FullPage)) Fail("no first page", s);
  s.SendKey(Key::kF9);
  if (!s.WaitForText(16, 11, "Enter search range:")) Fail("no search dialog", s);
  s.SendKey(Key::kEnter);  // range start as it stands
  s.SendKey(Key::kEnter);  // range end as it stands
  s.SendText("t");
  s.SendText(kPattern);
  if (!s.WaitForText(29, 13, std::string("T ") + kPattern)) Fail("the pattern is not in the field", s);
  PumpFor(s, milliseconds(50));
  const uint64_t bytes0 = s.bytes_received();
  const long long ns0 = CpuNs(s.pid());
  const Clock::time_point t0 = Clock::now();
  s.SendKey(Key::kEnter);
  // The walk shows its progress box; the page read after it covers the box.
  const bool done = s.WaitFor(
      [&](const PtySession& p) {
        if (p.Text(21, 12, 21) == "Current search adress") {
          run.progress_seen = true;
          return false;
        }
        return p.Text(15, 10, 1) != "\u250C" && p.Text(3, 10, 11) == "$80100060: " &&
               p.Text(16, 11, 6) != "Enter ";
      },
      milliseconds(300000));
  const Clock::time_point t1 = Clock::now();
  const long long ns1 = CpuNs(s.pid());
  if (!done) Fail("the search did not end", s);
  PumpFor(s, milliseconds(100));  // the rest of the last frame
  run.wall_ms = Ms(t1 - t0);
  run.cpu_ms = static_cast<double>(ns1 - ns0) / 1e6;
  run.bytes = s.bytes_received() - bytes0;
  if (!FullPage(s)) Fail("the search moved the view: the pattern was found", s);
  Quit(s);
  return run;
}

// The figures of a set of search runs: those of the run with the median
// wall time, the spread of the set.
void PrintSearchSet(std::vector<SearchRun> all, const std::string& p) {
  std::sort(all.begin(), all.end(),
            [](const SearchRun& a, const SearchRun& b) { return a.wall_ms < b.wall_ms; });
  const SearchRun& m = all[all.size() / 2];
  Print((p + "wall_ms").c_str(), m.wall_ms);
  Print((p + "wall_ms_min").c_str(), all.front().wall_ms);
  Print((p + "wall_ms_max").c_str(), all.back().wall_ms);
  Print((p + "wall_ms_q1").c_str(), all[all.size() / 4].wall_ms);
  Print((p + "wall_ms_q3").c_str(), all[all.size() * 3 / 4].wall_ms);
  Print((p + "runs").c_str(), static_cast<double>(all.size()));
  Print((p + "cpu_ms").c_str(), m.cpu_ms);
  Print((p + "terminal_bytes").c_str(), static_cast<double>(m.bytes));
  Print((p + "progress_seen").c_str(), m.progress_seen ? 1 : 0);
}

// The core that was idlest over half a second (from /proc/stat), or -1.
int IdlestCore() {
  auto idle = [] {
    std::vector<long long> out;
    std::ifstream f("/proc/stat");
    std::string line;
    while (std::getline(f, line)) {
      if (line.rfind("cpu", 0) != 0 || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
      std::istringstream in(line);
      std::string name;
      long long user, nice, system, idle_ticks;
      in >> name >> user >> nice >> system >> idle_ticks;
      out.push_back(idle_ticks);
    }
    return out;
  };
  const std::vector<long long> a = idle();
  usleep(500000);
  const std::vector<long long> b = idle();
  int best = -1;
  long long most = -1;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (b[i] - a[i] > most) {
      most = b[i] - a[i];
      best = static_cast<int>(i);
    }
  }
  return best;
}

// Two sets of kSearchRuns runs, taken in turns so that a change in the
// machine's load falls on both: how far their medians lie apart says how
// well the median holds. The program runs pinned to the idlest core (this
// process is pinned there, and the program inherits it).
void SearchBench() {
  const int core = IdlestCore();
  if (core >= 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    sched_setaffinity(0, sizeof set, &set);
  }
  Print("search_core", core);
  std::vector<SearchRun> sets[2];
  for (int i = 0; i < 2 * kSearchRuns; ++i) sets[i % 2].push_back(SearchOnce());
  PrintSearchSet(sets[0], "search_");
  PrintSearchSet(sets[1], "search2_");
  // The whole machine again for what follows.
  cpu_set_t all;
  CPU_ZERO(&all);
  for (int c = 0; c < CPU_SETSIZE && c < static_cast<int>(sysconf(_SC_NPROCESSORS_CONF)); ++c) CPU_SET(c, &all);
  sched_setaffinity(0, sizeof all, &all);
}

void StartBench() {
  std::vector<double> times;
  for (int i = 0; i < 5; ++i) {
    PtySession s;
    const Clock::time_point t0 = Clock::now();
    Start(s, MEMKITE_BIN, {}, SimOptions());
    if (!s.WaitFor(FullPage)) Fail("no first page", s);
    times.push_back(Ms(Clock::now() - t0));
    Quit(s);
  }
  std::sort(times.begin(), times.end());
  Print("start_first_page_ms", times[times.size() / 2]);
  Print("start_first_page_ms_min", times.front());
  Print("start_first_page_ms_max", times.back());
}

void IdleBench() {
  PtySession s;
  Start(s, MEMKITE_BIN, {}, SimOptions());
  if (!s.WaitFor(FullPage)) Fail("no first page", s);
  PumpFor(s, milliseconds(200));
  const uint64_t bytes0 = s.bytes_received();
  const long long ns0 = CpuNs(s.pid());
  const Clock::time_point t0 = Clock::now();
  PumpFor(s, kCpuWindow);
  const long long ns1 = CpuNs(s.pid());
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  if (ns0 < 0 || ns1 < 0) Fail("cannot read /proc/PID/task/*/schedstat", s);
  const double cpu_s = static_cast<double>(ns1 - ns0) / 1e9;
  Print("idle_seconds", seconds);
  Print("idle_cpu_s", cpu_s);
  Print("idle_cpu_percent", 100.0 * cpu_s / seconds);
  Print("idle_terminal_bytes", static_cast<double>(s.bytes_received() - bytes0));
  Quit(s);
}

// A RAM image with something on every page: a slowly varying pattern.
std::string MakeImage(const TempDir& dir) {
  const std::string path = dir.path() + "/ram.bin";
  std::vector<char> ram(2u << 20);
  for (size_t i = 0; i < ram.size(); ++i) ram[i] = static_cast<char>((i * 7 + (i >> 9)) & 0xFF);
  std::ofstream(path, std::ios::binary).write(ram.data(), static_cast<std::streamsize>(ram.size()));
  return path;
}

// The probe in a pty for kCpuWindow between two marks. `args`: the
// program's options (-c for continuous diff, -r...).
void ContinuousDiff(const char* name, const std::string& link, bool change, const TempDir& dir,
                    const std::vector<std::string>& args = {"-c"}) {
  const std::string err = dir.path() + "/probe_" + name + ".txt";
  PtyOptions o = SimOptions(link);
  o.stderr_file = err;
  if (change) o.env.push_back("MEMKITE_PROBE_CHANGE=1");
  const bool cont = std::find(args.begin(), args.end(), "-c") != args.end();
  PtySession s;
  Start(s, PROBE_BIN, args, o);
  if (!s.WaitFor([cont](const PtySession& p) {
        return p.Text(3, 23, 11) == "$80100130: " &&
               (!cont || p.Text(33, 2, 12) == "(cont. diff)");
      })) {
    Fail("no first page", s);
  }
  PumpFor(s, milliseconds(300));
  const uint64_t bytes0 = s.bytes_received();
  int frames = 0;
  s.SendText("m");
  const long long ns0 = CpuNs(s.pid());
  PumpFor(s, kCpuWindow, &frames);
  const long long ns1 = CpuNs(s.pid());
  if (ns0 < 0 || ns1 < 0) Fail("cannot read /proc/PID/task/*/schedstat", s);
  s.SendText("m");
  const uint64_t bytes1 = s.bytes_received();
  Quit(s);
  std::ifstream f(err);
  std::string line, last;
  while (std::getline(f, line)) {
    if (line.rfind("passes=", 0) == 0) last = line;
  }
  unsigned long long passes = 0, writes = 0, demo_frames = 0;
  double seconds = 0;
  if (std::sscanf(last.c_str(), "passes=%llu seconds=%lf writes=%llu demo_frames=%llu", &passes,
                  &seconds, &writes, &demo_frames) != 4 ||
      seconds <= 0 || (cont && passes == 0)) {
    Fail(std::string("no figures from the probe: ") + last, s);
  }
  const double bytes = static_cast<double>(bytes1 - bytes0);
  const double cpu_s = static_cast<double>(ns1 - ns0) / 1e9;
  const std::string p = std::string("cdiff_") + name + "_";
  Print((p + "refreshes_per_s").c_str(), static_cast<double>(passes) / seconds);
  Print((p + "terminal_bytes_per_s").c_str(), bytes / seconds);
  Print((p + "bytes_per_refresh").c_str(), passes > 0 ? bytes / static_cast<double>(passes) : 0.0);
  Print((p + "frames_per_s").c_str(), frames / seconds);
  Print((p + "bytes_per_frame").c_str(), frames > 0 ? bytes / frames : 0.0);
  Print((p + "write_calls_per_s").c_str(), static_cast<double>(writes) / seconds);
  Print((p + "demo_frames_per_s").c_str(), static_cast<double>(demo_frames) / seconds);
  Print((p + "cpu_percent").c_str(), 100.0 * cpu_s / seconds);
}

void ContinuousDiffBench() {
  TempDir dir;
  if (dir.path().empty()) {
    std::fprintf(stderr, "terminal_bench: no temporary directory\n");
    std::exit(1);
  }
  const std::string image = MakeImage(dir);
  ContinuousDiff("still", "sim:" + image, false, dir);
  ContinuousDiff("onebyte", "sim:" + image, true, dir);
  ContinuousDiff("demo", "sim", false, dir);
  // The demo at its link's own pace (the original's), and running free with
  // continuous diff off: the rate the demo keeps when nothing halts it.
  ContinuousDiff("demo_r0", "sim", false, dir, {"-c", "-r0"});
  ContinuousDiff("free", "sim", false, dir, {});
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> which(argv + 1, argv + argc);
  if (which.empty()) which = {"search", "start", "idle", "cdiff"};
  for (const std::string& w : which) {
    if (w == "search") {
      SearchBench();
    } else if (w == "start") {
      StartBench();
    } else if (w == "idle") {
      IdleBench();
    } else if (w == "cdiff") {
      ContinuousDiffBench();
    } else {
      std::fprintf(stderr, "usage: terminal_bench [search|start|idle|cdiff ...]\n");
      return 2;
    }
    std::fflush(stdout);
  }
  return 0;
}
