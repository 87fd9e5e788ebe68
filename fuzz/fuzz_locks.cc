// SPDX-License-Identifier: MIT
// A round of locks against a second, simple account of it, over the
// simulated console: RAM afterwards is RAM before with each locked entry's
// bytes put in, in the list's order, and nothing else; one write command per
// lock and one resume after the last unless frozen. Any difference aborts.
//
// Input: a flags byte (bit 0 frozen), then up to 16 entries of 6 bytes each:
// a type and lock byte (bits 0-2 the type, bit 3 locked), a 16-bit offset
// into a 64 KiB window of RAM, and a 24-bit value (the upper byte repeats).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "testing/sim_link_rig.h"
#include "memory/value_type.h"
#include "watch/watch_io.h"
#include "watch/watch_list.h"

using namespace memkite;

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_locks: %s\n", what);
  std::abort();
}

constexpr uint32_t kWindow = 0x10000;     // the RAM the entries lie in
constexpr uint32_t kWindowAt = 0x100000;  // its offset in RAM

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool frozen = (data[0] & 1) != 0;
  static SimLinkRig* rig = new SimLinkRig;  // one console for the process: 4 MiB
  if (!rig->sim.console.Running()) ResumePSX(rig->link);
  uint8_t* ram = rig->sim.console.ram();
  for (uint32_t i = 0; i < kWindow + 8; ++i) ram[kWindowAt + i] = static_cast<uint8_t>(i * 7 + 1);
  rig->link.SetResume(frozen ? 0 : 1);
  rig->trace.Clear();

  WatchList list;
  size_t locked = 0;
  for (size_t at = 1; at + 6 <= size && list.size() < 16; at += 6) {
    WatchEntry e;
    e.type = kValueTypes[(data[at] & 7) % 6];
    e.locked = (data[at] & 8) != 0;
    const uint32_t offset = (uint32_t{data[at + 1]} << 8 | data[at + 2]) % (kWindow - 4);
    e.address = 0x80000000u + kWindowAt + offset;
    const uint32_t v = uint32_t{data[at + 3]} << 16 | uint32_t{data[at + 4]} << 8 | data[at + 5];
    e.value = (v | (v << 8 & 0xFF000000u)) & (TypeSize(e.type) == 4 ? 0xFFFFFFFFu : (1u << (8 * TypeSize(e.type))) - 1);
    locked += e.locked ? 1 : 0;
    list.Add(e);
  }

  // The simple account.
  std::vector<uint8_t> want(ram + kWindowAt, ram + kWindowAt + kWindow + 8);
  for (const WatchEntry& e : list.entries()) {
    if (!e.locked) continue;
    EncodeValue(e.value, e.type, want.data() + (e.address - 0x80000000u - kWindowAt));
  }

  const int written = WriteLocks(rig->link, list);
  if (written != static_cast<int>(locked)) Fail("not every lock written, or more");
  if (std::memcmp(want.data(), ram + kWindowAt, want.size()) != 0) Fail("RAM is not the account's");

  const std::vector<uint8_t> codes = CommandCodes(rig->Written());
  size_t writes = 0, resumes = 0;
  for (const uint8_t c : codes) {
    writes += c == kCmdWrite ? 1 : 0;
    resumes += c == kCmdResume ? 1 : 0;
  }
  if (writes != locked) Fail("not one write command per lock");
  if (locked == 0) {
    if (!codes.empty()) Fail("commands sent with nothing locked");
  } else if (frozen) {
    if (resumes != 0) Fail("a frozen console was resumed");
  } else if (resumes != 1 || codes.back() != kCmdResume) {
    Fail("not one resume, after the last lock");
  }
  return 0;
}
