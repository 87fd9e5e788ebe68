// SPDX-License-Identifier: MIT
// The breakpoint verbs over the simulated console's RAM: it runs no code, so
// a test plays the stub's part and leaves a stop in its block as the stub
// does. The stub's own run is tested on the emulators.
#include "session/debug_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "debug/console_memory.h"
#include "testing/sim_link_rig.h"

namespace memkite {
namespace {

constexpr uint32_t kCode = 0x80010000;
constexpr uint32_t kPlace = stub::kDefaultPlace;
using Bytes = std::vector<uint8_t>;

struct DebugRunTest : ::testing::Test, SimLinkRig {
  DebugRunTest() {
    const uint32_t code[] = {
        0x24420001,  // 0x00 addiu v0,v0,1
        0x24630001,  // 0x04 addiu v1,v1,1
        0x1440fffd,  // 0x08 bnez v0, 0x00
        0x00000000,  // 0x0c delay slot
        0x24a50001,  // 0x10 addiu a1,a1,1
        0x24c60001,  // 0x14 addiu a2,a2,1
        0x24e70001,  // 0x18 addiu a3,a3,1
    };
    for (uint32_t i = 0; i < sizeof code / 4; ++i) SetWord(kCode + 4 * i, code[i]);
    std::memset(Ram(kPlace), 0, 0x2000);
    // Between looks the clock goes on, and the stub does what the test says.
    d.SetPause([this] {
      clock.Advance(20000);
      if (stub_acts) stub_acts();
    });
  }
  void SetWord(uint32_t adr, uint32_t v) { std::memcpy(Ram(adr), &v, 4); }
  uint32_t WordAt(uint32_t adr) {
    uint32_t v = 0;
    std::memcpy(&v, Ram(adr), 4);
    return v;
  }
  // As the stub leaves a stop of `slot` at `pc`.
  void StopThere(int slot, uint32_t pc) {
    SetWord(kPlace + stub::kWhich, static_cast<uint32_t>(slot));
    SetWord(kPlace + stub::kPc, pc);
    SetWord(kPlace + stub::kRegs + 4 * 31, kCode + 0x18);  // ra: where a hook stop is
    SetWord(kPlace + stub::kFlag, 1);
    SetWord(kPlace + stub::kHits, WordAt(kPlace + stub::kHits) + 1);
    SetWord(kPlace + stub::kInside, 1);
  }
  void Stopped(int slot, uint32_t pc) {
    StopThere(slot, pc);
    std::string error;
    ASSERT_TRUE(d.Poll(&error)) << error;
    ASSERT_TRUE(d.stopped());
  }
  Bytes Image() { return Bytes(Ram(0x80000000), Ram(0x80000000) + 0x20000); }

  LinkConsoleMemory memory{link};
  Debugger d{memory, clock};
  std::function<void()> stub_acts;
  std::string note, message;
};

TEST(LinkRunsCode, TheSimulatedConsoleAloneRunsNone) {
  const struct {
    const char* link;
    bool runs;
  } cases[] = {{"sim", false}, {"sim:ram.bin", false}, {"card", true}, {"card:0x300", true},
               {"pcsxr:localhost:8000", true}, {"gdb:localhost:1234", true}, {"simulator", true}};
  for (const auto& c : cases) EXPECT_EQ(LinkRunsCode(c.link), c.runs) << c.link;
}

// Setting a breakpoint: the message both front ends show or frame, the
// notes, and the refusals with the reason from the debugger, nothing written.
TEST_F(DebugRunTest, SetSaysWhereOrWhyNot) {
  struct Case {
    const char* name;
    uint32_t addr;
    uint32_t hook;    // the hook word, 0 for none
    bool no_code;     // a link that runs no code
    bool done;
    std::string message;  // its start
    const char* note;     // in the note
  };
  const Case cases[] = {
      {"plain", kCode + 0x10, 0, false, true, "breakpoint at 80010010 (no hook: not flushed)", "no hook is set"},
      {"with a hook that is not called", kCode + 0x10, 0x80020000, false, true, "breakpoint at 80010010",
       "was not called within 3 s"},
      {"a branch", kCode + 0x08, 0, false, false, "80010008 holds a branch", ""},
      {"a delay slot", kCode + 0x0c, 0, false, false, "", ""},
      {"not aligned", kCode + 0x12, 0, false, false, "", ""},
      {"a link that runs no code", kCode + 0x10, 0, true, false, kNoCodeReason, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes before = Image();
    Debugger run{memory, clock};
    run.SetPause([this] { clock.Advance(20000); });
    std::string error;
    ASSERT_TRUE(run.SetHook(c.hook, &error)) << error;
    if (c.no_code) run.SetNoCode(kNoCodeReason);
    trace.Clear();
    EXPECT_EQ(SetBreakpoint(run, c.addr, &note, &message), c.done) << message;
    EXPECT_EQ(message.substr(0, c.message.size()), c.message) << message;
    EXPECT_NE(note.find(c.note), std::string::npos) << note;
    if (!c.done) {
      EXPECT_FALSE(message.empty()) << "a reason";
      EXPECT_FALSE(run.installed());
      EXPECT_TRUE(Image() == before) << "nothing written";
      continue;
    }
    EXPECT_TRUE(HasBreakpoint(run, c.addr));
    EXPECT_EQ(message.find("no hook") != std::string::npos, c.hook == 0) << message;
    // Set again: kept, said the same.
    const std::string first = message;
    EXPECT_TRUE(SetBreakpoint(run, c.addr, &note, &message));
    EXPECT_EQ(message.substr(0, 22), first.substr(0, 22));
    EXPECT_EQ(run.breakpoints().size(), 1u);
    ASSERT_TRUE(DeleteAllBreakpoints(run, &note, &message)) << message;
    EXPECT_TRUE(Image() == before) << "every byte put back";
  }
}

TEST_F(DebugRunTest, DeleteOneOrAllOrSayThereIsNone) {
  const Bytes before = Image();
  ASSERT_TRUE(SetBreakpoint(d, kCode + 0x10, &note, &message)) << message;
  ASSERT_TRUE(SetBreakpoint(d, kCode + 0x00, &note, &message)) << message;
  EXPECT_FALSE(DeleteBreakpoint(d, kCode + 0x04, &note, &message));
  EXPECT_EQ(message, "no breakpoint at 80010004 (`breaks` lists them)");
  ASSERT_TRUE(DeleteBreakpoint(d, kCode + 0x10, &note, &message)) << message;
  EXPECT_EQ(message, "breakpoint deleted at 80010010");
  EXPECT_FALSE(HasBreakpoint(d, kCode + 0x10));
  EXPECT_TRUE(HasBreakpoint(d, kCode + 0x00));
  EXPECT_TRUE(d.installed()) << "the stub stays for the other";
  ASSERT_TRUE(DeleteAllBreakpoints(d, &note, &message)) << message;
  EXPECT_EQ(message, "every breakpoint deleted");
  EXPECT_FALSE(d.installed());
  EXPECT_TRUE(Image() == before);
}

// Continue and step: refused with one reason and nothing sent while the game
// runs; at a stop they go on, the step to the stop after it.
TEST_F(DebugRunTest, ContinueAndStepNeedAStop) {
  ASSERT_TRUE(SetBreakpoint(d, kCode + 0x10, &note, &message)) << message;
  struct Case {
    const char* name;
    bool step;
    int stop_slot;     // -1: no stop
    bool stub_steps;   // the stub stops again after the step
    bool done;
    StopFault fault;
    std::string message;  // its start
  };
  const Case cases[] = {
      {"continue, running", false, -1, false, false, StopFault::kNotStopped, kNotStoppedReason},
      {"step, running", true, -1, false, false, StopFault::kNotStopped, kNotStoppedReason},
      {"continue at a stop", false, 0, false, true, StopFault::kNone, "running until a breakpoint"},
      {"continue at a hook's stop", false, stub::kHookSlot, false, true, StopFault::kNone,
       "running until a breakpoint"},
      {"step at a stop", true, 0, true, true, StopFault::kNone, "stopped at 80010014"},
      {"a step that does not come back", true, 0, false, false, StopFault::kFailed,
       "the step did not come back within 5 s: the instruction at 80010010"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.stop_slot >= 0) Stopped(c.stop_slot, kCode + 0x10);
    if (c.stop_slot == stub::kHookSlot) {
      EXPECT_EQ(StopText(d), "stopped at 80010018 (in the hook)");
    }
    stub_acts = [this, &c] {
      if (c.stub_steps && WordAt(kPlace + stub::kFlag) == 0) StopThere(stub::kStepSlot, kCode + 0x14);
    };
    trace.Clear();
    StopFault fault = StopFault::kFailed;
    EXPECT_EQ(c.step ? StepFromStop(d, &fault, &message) : ContinueFromStop(d, &fault, &message), c.done)
        << message;
    EXPECT_EQ(fault, c.fault);
    EXPECT_EQ(message.substr(0, c.message.size()), c.message) << message;
    if (c.fault == StopFault::kNotStopped) {
      EXPECT_TRUE(Written().empty()) << "nothing sent";
    }
    if (c.step && c.done) {
      EXPECT_TRUE(d.stopped());
      EXPECT_EQ(message, StopText(d));
    } else {
      EXPECT_FALSE(d.stopped());
    }
    // The game goes on for the next case.
    std::string error;
    if (d.stopped()) {
      ASSERT_TRUE(d.Continue(&error)) << error;
    }
    SetWord(kPlace + stub::kFlag, 0);
    SetWord(kPlace + stub::kInside, 0);
    stub_acts = nullptr;
  }
}

}  // namespace
}  // namespace memkite
