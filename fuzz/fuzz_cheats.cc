// SPDX-License-Identifier: MIT
// Rounds of the code engine against a second, plain account of them, over
// the simulated console. The engine plans its reads and writes (neighbours
// joined into one command, write-only targets read when that is cheaper,
// bytes found holding their value not written, runs of writes joined across
// bytes it knows); the account runs the same compiled steps one by one
// straight on a copy of RAM and the scratchpad. After each round RAM and the
// scratchpad must be the account's, byte for byte, and a round that sent
// anything must end with one resume (none when frozen). Two rounds, the game changing bytes in
// between, so that nothing of one round's plan state leaks into the next.
//
// Input: a flags byte (bit 0 frozen, bits 1-2 how RAM is filled: small
// values, so that tests hold, or any), then records of 7 bytes: a type
// index (0xFF ends the cheat: the next record starts another), a 16-bit
// address offset (bit 15 moves it far away, bit 14 to the top of RAM), a
// 32-bit value. The last 8 bytes, when there are more than 8, are the
// game's changes between the rounds (offset into the window, new byte).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testing/sim_link_rig.h"
#include "cheats/cheat.h"
#include "cheats/code_engine.h"

using namespace memkite;

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_cheats: %s\n", what);
  std::abort();
}

constexpr uint32_t kWindowAt = 0x100000;  // RAM offset of the lines' window
constexpr uint32_t kWindow = 0x800;       // most lines fall in 2 KiB of RAM
constexpr uint32_t kFarAt = 0x140000;     // bit 15 of an offset: 256 KiB on
constexpr uint32_t kTopAt = 0x1FF800;     // bit 14: the last 2 KiB of RAM

// Every type the engine runs, with its value digits.
struct TypeInfo {
  uint8_t type;
  uint8_t digits;
};
constexpr TypeInfo kTypes[] = {
    {0x30, 4}, {0x80, 4}, {0x90, 8}, {0x1F, 4}, {0x31, 4}, {0x81, 4}, {0x91, 8}, {0x32, 4}, {0x82, 4},
    {0x92, 8}, {0x10, 4}, {0x11, 4}, {0x20, 4}, {0x21, 4}, {0x60, 8}, {0x61, 8}, {0xD0, 4}, {0xD1, 4},
    {0xD2, 4}, {0xD3, 4}, {0xE0, 4}, {0xE1, 4}, {0xE2, 4}, {0xE3, 4}, {0xA0, 8}, {0xA1, 8}, {0xA2, 8},
    {0xA3, 8}, {0xA4, 8}, {0xC0, 4}, {0xC3, 4}, {0xC4, 4}, {0xC5, 4}, {0xC6, 4}, {0xA6, 8}, {0xA7, 8},
    {0xA8, 4}, {0xF5, 8}, {0x50, 4}, {0x53, 8}, {0xC2, 4}, {0x00, 4},
};
constexpr size_t kTypeCount = sizeof kTypes / sizeof kTypes[0];

// The plain account: console memory as two flat arrays.
struct Account {
  std::vector<uint8_t> ram, scratch;
  uint8_t& At(uint32_t a) { return (a >> 24) == 0x1F ? scratch[a & 0x3FF] : ram[a & 0x1FFFFF]; }
  uint32_t Get(uint32_t a, int size) {
    uint32_t v = 0;
    for (int k = size - 1; k >= 0; --k) v = v << 8 | At(a + static_cast<uint32_t>(k));
    return v;
  }
  void Put(uint32_t a, int size, uint32_t v) {
    for (int k = 0; k < size; ++k) At(a + static_cast<uint32_t>(k)) = static_cast<uint8_t>(v >> (8 * k));
  }
  bool Holds(const Step& s) {
    const uint32_t v = Get(s.address, s.size);
    switch (s.cmp) {
      case Cmp::kEq: return v == s.a;
      case Cmp::kNe: return v != s.a;
      case Cmp::kLt: return v < s.a;
      case Cmp::kGt: return v > s.a;
    }
    return false;
  }
  // One cheat's steps, as the device runs a code list once.
  void Run(const std::vector<Step>& steps) {
    const size_t n = steps.size();
    size_t i = 0;
    while (i < n) {
      const Step& s = steps[i];
      const uint32_t mask = s.size == 4 ? 0xFFFFFFFFu : (1u << (8 * s.size)) - 1;
      if (s.op == StepOp::kTest) {
        ++i;
        if (!Holds(s)) {  // the chained tests, then the unit they guard
          while (i < n && steps[i].op == StepOp::kTest) ++i;
          while (i < n && steps[i].joined) ++i;
          if (i < n) ++i;
        }
        continue;
      }
      if (s.op == StepOp::kMaster) {
        ++i;
        if (!Holds(s)) {
          while (i < n && steps[i].op != StepOp::kMasterEnd) ++i;
        }
        continue;
      }
      const uint32_t v = s.op == StepOp::kCopy || s.op == StepOp::kSpacer || s.op == StepOp::kMasterEnd
                             ? 0
                             : Get(s.address, s.size);
      switch (s.op) {
        case StepOp::kWrite: Put(s.address, s.size, s.a); break;
        case StepOp::kOr: Put(s.address, s.size, v | s.a); break;
        case StepOp::kAndNot: Put(s.address, s.size, v & ~s.a); break;
        case StepOp::kAdd: Put(s.address, s.size, (v + s.a) & mask); break;
        case StepOp::kSub: Put(s.address, s.size, (v - s.a) & mask); break;
        case StepOp::kIfWrite:
          if (v == s.a) Put(s.address, s.size, s.b);
          break;
        case StepOp::kToggle:
          if (v == s.a) {
            Put(s.address, s.size, s.b);
          } else if (v == s.b) {
            Put(s.address, s.size, s.a);
          }
          break;
        case StepOp::kCopy:
          for (uint32_t k = 0; k < s.length; ++k) At(s.address + k) = At(s.source + k);
          break;
        default: break;
      }
      ++i;
    }
  }
};

struct Rig {
  SimLinkRig sim;
  std::vector<uint8_t> blank_ram;
  Rig() : blank_ram(sim.sim.console.ram(), sim.sim.console.ram() + 0x200000) {}
};

void Compare(SimLinkRig& rig, Account& account, const char* round) {
  if (std::memcmp(rig.sim.console.ram(), account.ram.data(), account.ram.size()) != 0) {
    for (uint32_t k = 0; k < account.ram.size(); ++k) {
      if (rig.sim.console.ram()[k] != account.ram[k]) {
        std::fprintf(stderr, "fuzz_cheats: %s: RAM at $%08x is %02x, the account's %02x\n", round,
                     0x80000000u + k, rig.sim.console.ram()[k], account.ram[k]);
        break;
      }
    }
    Fail("RAM is not the account's");
  }
  if (std::memcmp(rig.sim.console.scratchpad(), account.scratch.data(), account.scratch.size()) != 0) {
    Fail("the scratchpad is not the account's");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 1 + 7 * 48 + 8) return 0;
  static Rig* shared = new Rig;  // one console for the process: 4 MiB
  SimLinkRig& rig = shared->sim;
  const bool frozen = (data[0] & 1) != 0;
  const int fill = (data[0] >> 1) & 3;
  if (rig.sim.console.Running() == frozen) {
    if (frozen) {
      GetStatus(rig.link);  // leaves the console halted
    } else {
      ResumePSX(rig.link);
    }
  }
  rig.link.SetResume(frozen ? 0 : 1);
  uint8_t* ram = rig.sim.console.ram();
  std::memcpy(ram, shared->blank_ram.data(), shared->blank_ram.size());
  std::memset(rig.sim.console.scratchpad(), 0, 0x400);
  for (const uint32_t at : {kWindowAt, kFarAt, kTopAt}) {
    for (uint32_t i = 0; i < kWindow; ++i) {
      const uint8_t b = static_cast<uint8_t>(i * 7 + data[0]);
      ram[at + i] = fill == 0 ? b & 3 : fill == 1 ? b & 0x0F : b;
    }
  }

  // The cheats, from the records.
  const size_t changes_at = size > 9 ? size - 8 : size;
  std::vector<Cheat> cheats(1);
  for (size_t at = 1; at + 7 <= changes_at && cheats.size() <= 8; at += 7) {
    if (data[at] == 0xFF) {
      cheats.emplace_back();
      continue;
    }
    const TypeInfo& t = kTypes[data[at] % kTypeCount];
    const uint32_t off = uint32_t{data[at + 1]} << 8 | data[at + 2];
    const uint32_t base = (off & 0x8000) != 0 ? kFarAt : (off & 0x4000) != 0 ? kTopAt : kWindowAt;
    uint32_t low24 = base + (off % kWindow);
    if (t.type == 0x1F) low24 = off & 0x3FF;
    if (t.type == 0x00) low24 = 0;
    uint32_t v = uint32_t{data[at + 3]} << 24 | uint32_t{data[at + 4]} << 16 | uint32_t{data[at + 5]} << 8 |
                 data[at + 6];
    if (t.digits == 4) v &= 0xFFFF;
    if (t.type == 0xC2) v &= 0x7FF;  // copies of at most 2 KiB
    if (t.type == 0x00) v = (v & 1) != 0 ? 0xFFFF : 0;
    if (t.type == 0x50) low24 = (low24 & 0xFF00) | (low24 & 0x0F);  // up to 255 writes, steps of up to 15
    if (t.type == 0x53) low24 &= 0x3F;                                // up to 63 writes
    char text[32];
    std::snprintf(text, sizeof text, t.digits == 8 ? "%02X%06X %08X" : "%02X%06X %04X", t.type,
                  low24 & 0xFFFFFF, v);
    CodeLine line;
    std::string error;
    if (!ParseCodeLine(text, &line, &error)) Fail("a generated line does not parse");
    cheats.back().lines.push_back(line);
  }

  CodeEngine engine;
  Account account{std::vector<uint8_t>(ram, ram + 0x200000),
                  std::vector<uint8_t>(rig.sim.console.scratchpad(), rig.sim.console.scratchpad() + 0x400)};
  std::vector<std::vector<Step>> programs;
  for (Cheat& c : cheats) {
    if (c.lines.empty()) continue;
    c.name = "cheat " + std::to_string(engine.size());
    const size_t i = engine.Add(c);
    std::string error;
    std::vector<Step> steps;
    if (!Compile(c, std::nullopt, &steps, &error)) continue;
    if (!engine.SwitchOn(i, std::nullopt, &error)) Fail("a cheat that compiles does not switch on");
    programs.push_back(std::move(steps));
  }

  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      // The game moves on between the rounds.
      for (size_t k = changes_at; k + 2 <= size; k += 2) {
        const uint32_t at = kWindowAt + data[k] * 8u % kWindow;
        ram[at] = data[k + 1];
        account.ram[at] = data[k + 1];
      }
    }
    rig.trace.Clear();
    for (const std::vector<Step>& p : programs) account.Run(p);
    const RoundCounts counts = engine.Round(rig.link, nullptr);
    if (counts.faulted) Fail("a round faulted on a console that answers right");
    Compare(rig, account, round == 0 ? "first round" : "second round");
    const std::vector<uint8_t> codes = CommandCodes(rig.Written());
    size_t resumes = 0;
    for (const uint8_t c : codes) resumes += c == kCmdResume ? 1 : 0;
    if (programs.empty() && !codes.empty()) Fail("commands sent with no cheat on");
    if (codes.empty()) {
      // Nothing to read or write (spacers alone): nothing sent.
    } else if (frozen) {
      if (resumes != 0) Fail("a frozen console was resumed");
    } else if (resumes != 1 || codes.back() != kCmdResume) {
      Fail("not one resume, after the round");
    }
    if (rig.sim.console.Running() == frozen) Fail("the console's state is not what it was");
  }
  return 0;
}
