// SPDX-License-Identifier: MIT
#include "gdb/gdb_target.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/sim_link_rig.h"

namespace memkite {
namespace {

// Runs a table of requests against GdbTarget over the simulated console and checks what each one
// reports when it is not done. The fixture ties one link to a message log and to the target, so a
// fault put into the simulated card shows both as the request's error and as a new log line. A
// case runs directly and, where it has a second callable, once more through GdbTargetMemory, which
// hands on the reason but not the kind. Faults are set right before a request and lifted after it,
// then a resume follows, so that cases do not build on each other.
constexpr const char* kOutside = "the address is outside RAM";
constexpr const char* kLink = "the link failed: the console did not answer right";

// The target over the simulated console, the link's reports logged.
struct GdbTargetTest : ::testing::Test, SimLinkRig {
  // The body runs once the members are built, so the link gets an observer that exists. It has to
  // be the same object the target holds, since the target judges a request by the messages counted
  // there.
  GdbTargetTest() { link.SetObserver(&messages); }
  std::vector<std::string> log;
  // Declared after `log`, which the lambda fills, and before `target`, which keeps a reference to
  // it.
  GdbLinkLog messages{[this](const std::string& s) { log.push_back(s); }};
  GdbTarget target{link, messages};
  GdbTargetMemory memory{target};
};

// kWrongAnswer is aimed at a single exchange by the card's write count; kNoAnswer holds until it
// is lifted.
enum class Fault { kNone, kWrongAnswer, kNoAnswer };

// Each request, and what it says when it is not done: the kind the error
// reply is made of and the reason, which the debugger's way to the console
// passes on as its message.
TEST_F(GdbTargetTest, ARequestNotDoneSaysWhy) {
  // Shared by all the cases: reads overwrite it and writes send it, so the table checks outcomes
  // and not these bytes.
  uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint32_t got = 0, pc = 0;
  using Request = std::function<bool(GdbTarget::Error*)>;
  using Message = std::function<bool(std::string*)>;
  const struct Case {
    const char* name;
    Fault fault;
    Request request;
    Message through_memory;  // the same through GdbTargetMemory, or empty
    bool done;
    // Compared only for requests that fail, so the rows that succeed leave it at {}.
    GdbTarget::Error::Kind kind;
    const char* reason;
  } cases[] = {
      {"a read", Fault::kNone, [&](auto* e) { return target.ReadMemory(0x80100000, 8, buf, &got, e); },
       [&](auto* e) { return memory.Read(0x80100000, 8, buf, e); }, true, {}, ""},
      {"a read of nothing", Fault::kNone, [&](auto* e) { return target.ReadMemory(0x80200000, 0, buf, &got, e); },
       {}, true, {}, ""},
      {"a read past RAM", Fault::kNone, [&](auto* e) { return target.ReadMemory(0x80200000, 4, buf, &got, e); },
       [&](auto* e) { return memory.Read(0x80200000, 4, buf, e); }, false, GdbTarget::Error::kUnserved,
       kOutside},
      {"a write to the ROM", Fault::kNone, [&](auto* e) { return target.WriteMemory(0xBFC00000, buf, 4, e); },
       [&](auto* e) { return memory.Write(0xBFC00000, buf, 4, e); }, false, GdbTarget::Error::kUnserved,
       kOutside},
      {"a write that runs out of RAM", Fault::kNone,
       [&](auto* e) { return target.WriteMemory(0x801FFFFE, buf, 4, e); }, {}, false,
       GdbTarget::Error::kUnserved, kOutside},
      {"a read, a wrong answer", Fault::kWrongAnswer,
       [&](auto* e) { return target.ReadMemory(0x80100000, 8, buf, &got, e); },
       [&](auto* e) { return memory.Read(0x80100000, 8, buf, e); }, false, GdbTarget::Error::kLinkFailed, kLink},
      {"a write, a wrong answer", Fault::kWrongAnswer,
       [&](auto* e) { return target.WriteMemory(0x80100000, buf, 8, e); },
       [&](auto* e) { return memory.Write(0x80100000, buf, 8, e); }, false, GdbTarget::Error::kLinkFailed, kLink},
      {"the status, a wrong answer", Fault::kWrongAnswer, [&](auto* e) { return target.ReadPc(&pc, e); },
       [&](auto* e) { return memory.Status(&pc, e); }, false, GdbTarget::Error::kLinkFailed, kLink},
      {"a read, no answer", Fault::kNoAnswer, [&](auto* e) { return target.ReadMemory(0x80100000, 8, buf, &got, e); },
       [&](auto* e) { return memory.Read(0x80100000, 8, buf, e); }, false, GdbTarget::Error::kLinkFailed, kLink},
      {"the status, no answer", Fault::kNoAnswer, [&](auto* e) { return target.ReadPc(&pc, e); }, {}, false,
       GdbTarget::Error::kLinkFailed, kLink},
      {"a stop, no answer", Fault::kNoAnswer, [&](auto* e) { return target.Stop(e); }, {}, false,
       GdbTarget::Error::kLinkFailed, kLink},
      {"a go, no answer", Fault::kNoAnswer, [&](auto* e) { return target.Go(e); }, {}, false,
       GdbTarget::Error::kLinkFailed, kLink},
      {"a reset, no answer", Fault::kNoAnswer, [&](auto* e) { return target.Reset(e); }, {}, false,
       GdbTarget::Error::kLinkFailed, kLink},
      {"a detach of a stopped console, no answer", Fault::kNoAnswer,
       [&](auto* e) {
         // Detach has a resume to send only when the console is stopped. The stop therefore runs
         // with the fault lifted, and the fault comes back for the detach alone.
         sim.card.faults().never_ready = false;
         EXPECT_TRUE(target.Stop(e));
         sim.card.faults().never_ready = true;
         return target.Detach(e);
       },
       {}, false, GdbTarget::Error::kLinkFailed, kLink},
      {"a detach of a running console", Fault::kNoAnswer, [&](auto* e) { return target.Detach(e); }, {}, true,
       {}, ""},
  };
  for (const Case& c : cases) {
    for (const bool via_memory : {false, true}) {
      if (via_memory && !c.through_memory) continue;
      const std::string name = std::string(c.name) + (via_memory ? ", through the debugger's memory" : "");
      // The 3rd write of a command is its first checked exchange.
      sim.card.faults().wrong_answer_at =
          c.fault == Fault::kWrongAnswer ? static_cast<int64_t>(sim.card.writes()) + 2 : -1;
      sim.card.faults().never_ready = c.fault == Fault::kNoAnswer;
      // The log grows over the whole table, so the size before the request is what tells this
      // case's lines from earlier ones.
      const size_t logged = log.size();
      if (via_memory) {
        std::string error;
        EXPECT_EQ(c.through_memory(&error), c.done) << name;
        EXPECT_EQ(error, c.reason) << name;
      } else {
        GdbTarget::Error error;
        EXPECT_EQ(c.request(&error), c.done) << name;
        EXPECT_EQ(error.reason, c.reason) << name;
        if (!c.done) {
          EXPECT_EQ(error.kind, c.kind) << name;
        }
      }
      // A line is due only when a fault made the request fail. The refused addresses fail without
      // one, and the detach of a running console succeeds although the card would not answer.
      EXPECT_EQ(log.size() > logged, c.fault != Fault::kNone && !c.done) << name << ": the link's own report";
      // Lifted before the resume below, which needs a console that answers.
      sim.card.faults() = {};
      GdbTarget::Error ignored;
      (void)target.Go(&ignored);
    }
  }
}

}  // namespace
}  // namespace memkite
