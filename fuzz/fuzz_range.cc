// SPDX-License-Identifier: MIT
// The range reader and the dumps against a second, simple account of what
// they must do, over the simulated console: the bytes of every page asked
// for are the console's, no page is dropped or added, the console is halted
// throughout and let run once at the end unless frozen, and a cancel stops
// between two pages. Any difference aborts the run.
//
// Input: a flags byte (bit 0 frozen, bits 1-2 what runs: the page reader,
// the run reader, a plain or a checked dump), a 24-bit start offset into
// RAM, a 16-bit length (at most 12 pages), a byte of pages not wanted (the
// page reader), a byte after how many pages to cancel (0: never), then the
// RAM's first bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "testing/sim_link_rig.h"
#include "platform/file_read.h"
#include "memory/dump.h"
#include "memory/range_reader.h"

using namespace memkite;

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_range: %s\n", what);
  std::abort();
}

// A folder of this process's own for the dumps.
const std::string& Scratch() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/fuzz_range.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) Fail("cannot make a scratch folder");
    return pattern;
  }();
  return path;
}

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint32_t Take(int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | (at < size ? data[at++] : 0);
    return v;
  }
};

size_t Count(const std::vector<uint8_t>& codes, uint8_t code) {
  size_t n = 0;
  for (const uint8_t c : codes) n += c == code ? 1 : 0;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  const uint32_t flags = in.Take(1);
  const bool frozen = (flags & 1) != 0;
  const int what = static_cast<int>((flags >> 1) & 3);
  const uint32_t offset = in.Take(3) % (SimConsole::kRamSize - 12 * kRangePage);
  const uint32_t len = 1 + in.Take(2) % (12 * kRangePage);
  const uint32_t unwanted = in.Take(1);
  const uint32_t cancel_after = in.Take(1) % 16;

  static SimLinkRig* rig = new SimLinkRig;  // one console for the process: 4 MiB
  rig->trace.Clear();
  // Running at the start, whatever the last input left.
  if (!rig->sim.console.Running()) ResumePSX(rig->link);
  rig->trace.Clear();
  uint8_t* ram = rig->sim.console.ram();
  for (uint32_t i = 0; i < 12 * kRangePage; ++i) {
    ram[offset + i] = static_cast<uint8_t>(in.at < size ? data[in.at++] : i * 13);
  }
  rig->link.SetResume(frozen ? 0 : 1);
  const uint32_t start = 0x80000000u + offset;
  const uint32_t pages = (len + kRangePage - 1) / kRangePage;

  // The simple account. The progress callback is told after every page and
  // says no from the cancel_after-th call on; a no after a pass's last page
  // is no cancel (that pass is whole).
  auto stop_at = [&](uint64_t first_call, uint64_t n) -> uint64_t {  // pages read, n if whole
    for (uint64_t k = 1; k <= n; ++k) {
      if (cancel_after != 0 && first_call + k - 1 >= cancel_after && k < n) return k;
    }
    return n;
  };
  std::vector<uint32_t> wanted;  // page indexes asked for
  for (uint32_t p = 0; p < pages; ++p) {
    if (what == 0 && (unwanted >> (p % 8) & 1) != 0) continue;
    wanted.push_back(p);
  }
  uint64_t calls = 0;
  auto progress = [&](uint64_t done, uint64_t) {
    if (done == 0) return true;
    ++calls;
    return cancel_after == 0 || calls < cancel_after;
  };

  size_t reads = 0;
  if (what == 0 || what == 1) {
    std::vector<uint8_t> out(len, 0xEE);
    ReadOutcome r;
    if (what == 0) {
      r = ReadRangeInto(rig->link, start, len, out.data(), progress,
                        [&](uint64_t off) { return (unwanted >> ((off / kRangePage) % 8) & 1) == 0; });
    } else {
      const std::vector<ByteRun> runs = {{0, len}};
      r = ReadRunsInto(rig->link, start, runs, out.data(), progress);
    }
    reads = stop_at(1, wanted.size());
    const bool cancel = reads < wanted.size();
    if ((r == ReadOutcome::kCancelled) != cancel) Fail("the reader's outcome is not the account's");
    for (uint32_t p = 0; p < pages; ++p) {
      const uint32_t from = p * kRangePage, n = std::min<uint32_t>(kRangePage, len - from);
      bool read = false;
      for (size_t i = 0; i < reads; ++i) read = read || wanted[i] == p;
      for (uint32_t i = 0; i < n; ++i) {
        const uint8_t want = read ? ram[offset + from + i] : 0xEE;
        if (out[from + i] != want) {
          Fail(read ? "a page read is not the console's" : "a page not read was written");
        }
      }
    }
  } else {
    const std::string path = Scratch() + "/ram.bin";
    ::unlink(path.c_str());
    std::string error;
    DumpCheck check;
    const TransferOutcome r = what == 2 ? DumpRange(rig->link, start, len, path, progress)
                                        : DumpRangeVerified(rig->link, start, len, path, progress, &check);
    std::string got;
    const bool there = ReadWholeFile(path, &got, &error, kRamFileBound);
    bool cancel = false;
    reads = stop_at(1, pages);
    cancel = reads < pages;
    if (what == 3 && !cancel) {
      const uint64_t second = stop_at(pages + 1, pages);
      cancel = second < pages;
      reads += second;
    }
    if (cancel) {
      if (r != TransferOutcome::kCancelled) Fail("a cancelled dump was not reported as one");
      if (there) Fail("a cancelled dump left a file");
    } else {
      if (r != TransferOutcome::kDone) Fail("a dump failed on a clean link");
      if (!there || got.size() != len) Fail("the dump's file is not the range's length");
      if (std::memcmp(got.data(), ram + offset, len) != 0) Fail("the dump's file is not the console's RAM");
      if (check.pages_read_again != 0) Fail("a clean link made pages differ");
    }
  }

  const std::vector<uint8_t> codes = CommandCodes(rig->Written());
  if (Count(codes, kCmdRead) != reads) Fail("not one read command per page");
  const size_t resumes = Count(codes, kCmdResume);
  if (reads == 0) {
    if (!codes.empty()) Fail("commands sent for no page");
  } else if (frozen) {
    if (resumes != 0) Fail("a frozen console was resumed");
    if (rig->sim.console.Running()) Fail("a frozen console runs");
  } else {
    if (resumes != 1 || codes.back() != kCmdResume) Fail("not one resume, at the end");
    if (!rig->sim.console.Running()) Fail("the console was left halted");
  }
  if (rig->link.resume() != (frozen ? 0 : 1)) Fail("the link's resume setting changed");
  return 0;
}
