// SPDX-License-Identifier: MIT
// The link's own messages for what goes wrong at a bridge, against the fake
// emulators (loopback only): an error reply shows as the mismatch of the
// answer it spoils, an emulator gone keeps the card busy until ESC.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "link/link.h"
#include "platform/bridge/bridge.h"
#include "testing/bridge_test_util.h"
#include "platform/exit.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/trace_port.h"
#include "memory/range_reader.h"
#include "view/link_messages.h"

namespace memkite {
namespace {

using testing::Babble;
using testing::FakeBabbler;
using testing::FakeGdbStub;
using testing::FakePcsxr;
using testing::FakeRam;
using testing::StubFlavour;

class LinkFaults : public ::testing::Test {
 protected:
  void Open(const std::string& link_value) {
    std::string error;
    bridge = OpenBridge(link_value, 0x0310, &error);
    ASSERT_TRUE(bridge) << error;
    link = std::make_unique<Link>(*bridge);
    link->SetObserver(&messages);
  }
  std::string Row(int y) { return screen.RowText(y); }
  FakePcsxr pcsxr;
  std::unique_ptr<BridgeLink> bridge;
  Screen screen;
  ScriptedKeyboard keyboard;
  ScreenLinkObserver messages{screen, keyboard};
  std::unique_ptr<Link> link;
  uchar page[512] = {};
};

TEST_F(LinkFaults, APageReadThroughTheBridgeIsClean) {
  pcsxr.WithRam([](FakeRam& r) { std::memcpy(&r.bytes[0x100000], "HELLO", 5); });
  Open(pcsxr.link("pcsxr"));
  GetRamArea(*link, static_cast<int32_t>(0x80100000u), 320, page);
  ResumePSX(*link);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(page), 5), "HELLO");
  EXPECT_EQ(Row(1).find("***"), std::string::npos) << Row(1);
  EXPECT_EQ(pcsxr.count("130"), 1u);
}

// The range reader's work (a dump, a sparse scan) through the bridge: one
// request to pcsxr for all of it after the pause, and the same bytes as the
// emulator's RAM.
TEST_F(LinkFaults, ADumpAndASparseReadAreOneRequestEach) {
  pcsxr.WithRam([](FakeRam& r) {
    for (size_t i = 0; i < r.bytes.size(); ++i) r.bytes[i] = static_cast<uint8_t>(i * 29 + (i >> 13));
  });
  std::vector<uint8_t> ram;
  pcsxr.WithRam([&](FakeRam& r) { ram = r.bytes; });
  Open(pcsxr.link("pcsxr"));
  struct Case {
    const char* name;
    uint32_t start;
    std::vector<ByteRun> runs;
    std::string request;
  };
  const Case cases[] = {
      {"all RAM", 0x80000000u, {{0, 2u << 20}}, "130 00200000@80000000"},
      {"scattered runs", 0x80000000u, {{0x10010, 4}, {0x90000, 700}, {0x17FFF0, 16}},
       "130 00170000@80010000"},
  };
  for (const Case& c : cases) {
    pcsxr.clear_commands();
    std::vector<uchar> out(2u << 20, 0);
    EXPECT_EQ(ReadRunsInto(*link, c.start, c.runs, out.data()), ReadOutcome::kFinished) << c.name;
    std::vector<std::string> requests;
    for (const std::string& cmd : pcsxr.commands())
      if (cmd.rfind("130 ", 0) == 0) requests.push_back(cmd);
    EXPECT_EQ(requests, std::vector<std::string>{c.request}) << c.name;
    // The fake's counter runs on until the pause: its bytes are not compared.
    std::memset(out.data() + (FakeRam::kCounter - (c.start & 0x1FFFFF)), 0, 4);
    std::memset(ram.data() + FakeRam::kCounter, 0, 4);
    for (const ByteRun& run : c.runs)
      EXPECT_EQ(0, std::memcmp(out.data() + run.offset, ram.data() + (c.start & 0x1FFFFF) + run.offset,
                               run.len))
          << c.name << " at +" << run.offset;
    EXPECT_EQ(link->mismatches(), 0u) << c.name;
  }
}

// The bridge's card answers a read's data requests in bulk from what the
// console holds; through a port that makes every access one by one the link
// sees the same: the same bytes and messages, the same accesses, the same
// requests to the emulator, also over the top of RAM, after a write and
// with every RAM request refused.
TEST(BridgeBulkRequests, SameAsOneByOne) {
  for (bool refused : {false, true}) {
    struct Side {
      FakePcsxr pcsxr;
      std::unique_ptr<BridgeLink> bridge;
      uint64_t mismatches = 0;
      std::vector<uchar> bytes;
    };
    Side bulk, single;
    for (Side* s : {&bulk, &single}) {
      s->pcsxr.WithRam([](FakeRam& r) {
        for (size_t i = 0; i < r.bytes.size(); ++i) r.bytes[i] = static_cast<uint8_t>(i * 13 + (i >> 11));
      });
      std::string error;
      s->bridge = OpenBridge(s->pcsxr.link("pcsxr"), 0x0310, &error);
      ASSERT_TRUE(s->bridge) << error;
      if (refused) s->pcsxr.FailCommand("130", "500 no");
      TracePort one_by_one(*s->bridge);  // Out and In one by one
      Link link(s == &bulk ? static_cast<Port&>(*s->bridge) : one_by_one);
      std::vector<uchar> buf(0x7FFF);
      const uchar written[3] = {0xA1, 0xB2, 0xC3};
      auto read = [&](uint32_t adr, int16_t n) {
        if (refused && n > 0x40) n = 0x40;  // a request for every byte
        GetRamArea(link, static_cast<int32_t>(adr), n, buf.data());
        s->bytes.insert(s->bytes.end(), buf.begin(), buf.begin() + n);
      };
      read(0x801FFF00u, 0x200);  // over the top into the mirror at 0
      read(0x80100000u, 0x7FFF);
      read(0x80107FFFu, 0x7FFF);  // the run goes on past a block
      SendRamArea(link, static_cast<int32_t>(0x80108000u), 3, written);
      read(0x80107FF0u, 0x40);
      ResumePSX(link);
      read(0x80107FF0u, 0x40);
      s->mismatches = link.mismatches();
    }
    const char* name = refused ? "RAM requests refused" : "clean";
    EXPECT_EQ(bulk.bytes, single.bytes) << name;
    EXPECT_EQ(bulk.mismatches, single.mismatches) << name;
    EXPECT_EQ(bulk.bridge->card().writes(), single.bridge->card().writes()) << name;
    EXPECT_EQ(bulk.bridge->card().polls(), single.bridge->card().polls()) << name;
    EXPECT_EQ(bulk.bridge->console().fetches(), single.bridge->console().fetches()) << name;
    EXPECT_EQ(bulk.pcsxr.count("130"), single.pcsxr.count("130")) << name;
    if (!refused) {
      EXPECT_EQ(bulk.mismatches, 0u);
      EXPECT_EQ(bulk.bytes[0x100], 0x00) << "the mirror's first byte";
      EXPECT_EQ(bulk.bytes[0x200 + 2 * 0x7FFF + 0x10], 0xA1) << "the write read back";
    }
  }
}

TEST_F(LinkFaults, ARefusedPauseIsTheMismatchOfTheCommandCode) {
  Open(pcsxr.link("pcsxr"));
  pcsxr.FailCommand("390", "500 cannot pause");
  GetRamArea(*link, static_cast<int32_t>(0x80100000u), 320, page);
  EXPECT_EQ(Row(1).rfind("*** Error! ($00) - ($ff) ***", 0), 0u) << Row(1);
}

TEST_F(LinkFaults, ARefusedWriteIsTheMismatchOfTheNextPreamble) {
  Open(pcsxr.link("pcsxr"));
  pcsxr.FailCommand("140", "513 Invalid address or range");
  link->SetResume(1);
  SendRamArea(*link, static_cast<int32_t>(0x80100000u), 320, page);
  // The write's resume command, right after it, carries the mismatch.
  EXPECT_EQ(Row(1).rfind("*** Error! ($64) - ($9b) ***", 0), 0u) << Row(1);
}

TEST_F(LinkFaults, NoResetOverGdbIsTheMismatchOfTheResetAddress) {
  FakeGdbStub stub(StubFlavour::kQemu);
  Open(stub.link("gdb"));
  ResetPSX(*link);
  EXPECT_EQ(Row(1).rfind("*** Error! ($04) - ($fb) ***", 0), 0u) << Row(1);
}

struct GoneCase {
  const char* name;
  bool gdb;
};

TEST_F(LinkFaults, AnEmulatorGoneShowsTheTimeoutAndEscEndsWith255) {
  for (GoneCase c : {GoneCase{"pcsxr", false}, GoneCase{"gdb", true}}) {
    FakeGdbStub stub(StubFlavour::kRedux);
    Open(c.gdb ? stub.link("gdb") : pcsxr.link("pcsxr"));
    GetRamArea(*link, static_cast<int32_t>(0x80100000u), 320, page);
    ResumePSX(*link);
    if (c.gdb) stub.Hangup(); else pcsxr.Hangup();
    keyboard.FeedAfterPolls(2 * (kPollCount + 1) + 10, "\x1b");
    int status = -1;
    try {
      GetRamArea(*link, static_cast<int32_t>(0x80100000u), 320, page);
    } catch (const ExitRequest& e) {
      status = e.status;
    }
    EXPECT_EQ(status, 255) << c.name;
    EXPECT_EQ(Row(1).rfind("*** Timeout! [ESC] to quit! ***", 0), 0u) << c.name << Row(1);
    EXPECT_EQ(Row(2).rfind("*** ABORTED! ***", 0), 0u) << c.name << Row(2);
    link.reset();
    bridge.reset();
    screen.clrscr();
  }
}

// The link over an emulator that misbehaves after its greeting, with the wait
// hook the program sets: every wait for the emulator looks at the keys.
class Babbling {
 public:
  explicit Babbling(Babble b, int reply_timeout_ms = 300) : fake(b) {
    fake.slow_ms = 100;
    std::string error;
    bridge = OpenBridge(fake.link(), 0x0310, &error);
    if (!bridge) {
      ADD_FAILURE() << error;
      return;
    }
    bridge->console().set_reply_timeout_ms(reply_timeout_ms);
    link = std::make_unique<Link>(*bridge);
    link->SetObserver(&messages);
    bridge->SetWaitHook([this](uint64_t waited_micros) {
      if (waited_micros >= kSlowRequestMicros) {
        messages.CheckForEscape();
      } else {
        keyboard.KeyWaiting();
      }
    });
  }
  ~Babbling() {
    if (bridge) bridge->SetWaitHook(nullptr);
  }
  // Runs `command`; returns the status it ended the program with, or -1.
  template <class F>
  int Run(F command) {
    try {
      command(*link);
    } catch (const ExitRequest& e) {
      return e.status;
    }
    return -1;
  }
  FakeBabbler fake;
  std::unique_ptr<BridgeLink> bridge;
  Screen screen;
  ScriptedKeyboard keyboard;
  ScreenLinkObserver messages{screen, keyboard};
  std::unique_ptr<Link> link;
};

struct BabbleCase {
  const char* name;
  Babble babble;
  const char* why;  // in what the console says it lost
  bool bounded;     // lost by a bound at once, before ESC is due
};

const BabbleCase kBabbles[] = {
    {"bytes without a packet", Babble::kGdbNoDollar, "no answer", false},
    // On a loaded machine the first output packet may come after the deadline,
    // so only what both losses say is asked for.
    {"endless output packets", Babble::kGdbOutput, "no answer", false},
    {"endless refusals", Babble::kGdbRefusals, "refusing", true},
    {"one byte at a time", Babble::kGdbSlowBytes, "no answer in time", false},
    {"a 20 MB packet", Babble::kGdbHugePacket, "longer than 66560 bytes", true},
    {"endless notices", Babble::kPcsxrNotices, "in time", false},
    {"a line that never ends", Babble::kPcsxrLongLine, "line too long", true},
};

// However the emulator goes wrong, the request ends by its deadline, and the
// link goes on as with a card that stopped answering: its timeout message,
// and ESC ends the program with 255.
// A case lost by a bound gets a deadline far beyond it: on a loaded machine
// the emulator's thread may not even have sent what breaks the bound within
// the short deadline, and the bound, not the deadline, is what is asked for.
TEST(LinkBabble, AMisbehavingEmulatorIsTheCardThatStoppedAnswering) {
  for (const BabbleCase& c : kBabbles) {
    Babbling b(c.babble, c.bounded ? 20'000 : 300);
    ASSERT_TRUE(b.link) << c.name;
    b.keyboard.FeedAfterPolls(2 * (kPollCount + 1) + 10, "\x1b");
    EXPECT_EQ(b.Run([](Link& l) { GetStatus(l); }), 255) << c.name;
    EXPECT_TRUE(b.bridge->console().lost()) << c.name;
    EXPECT_NE(b.bridge->console().last_error().find(c.why), std::string::npos)
        << c.name << ": " << b.bridge->console().last_error();
    EXPECT_EQ(b.screen.RowText(1).rfind("*** Timeout! [ESC] to quit! ***", 0), 0u)
        << c.name << ": " << b.screen.RowText(1);
    EXPECT_EQ(b.screen.RowText(2).rfind("*** ABORTED! ***", 0), 0u) << c.name;
  }
}

// ESC typed while the emulator babbles (or takes its time) is answered in
// that wait once the request is slow, not after the request's deadline or
// the command's end.
TEST(LinkBabble, EscDuringAWaitForTheEmulatorEndsWith255) {
  for (const BabbleCase& c : kBabbles) {
    Babbling b(c.babble, 60'000);
    ASSERT_TRUE(b.link) << c.name;
    b.keyboard.Feed("\x1b");
    EXPECT_EQ(b.Run([](Link& l) { GetStatus(l); }), 255) << c.name;
    if (!c.bounded) {
      EXPECT_FALSE(b.bridge->console().lost()) << c.name << ": ended by its own deadline";
    }
    EXPECT_EQ(b.screen.RowText(2).rfind("*** ABORTED! ***", 0), 0u) << c.name;
  }
}

// A slow emulator, every answer well inside its deadline: ESC ends the
// program in the request under way, not after the three that the status,
// a page read and the resume make.
TEST(LinkBabble, EscAgainstASlowEmulatorEndsWithinOneRequest) {
  uchar page[512] = {};
  auto work = [&page](Link& l) {
    GetStatus(l);
    GetRamArea(l, static_cast<int32_t>(0x80100000u), 320, page);
    ResumePSX(l);
  };
  Babbling b(Babble::kPcsxrSlow, 5000);
  ASSERT_TRUE(b.link);
  b.fake.slow_ms = 700;
  b.keyboard.Feed("\x1b");
  EXPECT_EQ(b.Run(work), 255);
  EXPECT_LE(b.fake.requests(), 1);
  // Without ESC the work goes through, however slowly.
  Babbling calm(Babble::kPcsxrSlow, 5000);
  ASSERT_TRUE(calm.link);
  calm.fake.slow_ms = 700;
  EXPECT_EQ(calm.Run(work), -1);
  EXPECT_EQ(calm.fake.requests(), 3);
  EXPECT_FALSE(calm.bridge->console().lost()) << calm.bridge->console().last_error();
  EXPECT_EQ(calm.screen.RowText(1).find("***"), std::string::npos) << calm.screen.RowText(1);
}

// An emulator that answers as usual: an ESC typed meanwhile waits for the
// program, which then ends the ordinary way.
TEST(LinkBabble, EscDuringAQuickRequestStaysForTheProgram) {
  Babbling b(Babble::kPcsxrSlow, 5000);
  ASSERT_TRUE(b.link);
  b.fake.slow_ms = 0;
  b.keyboard.Feed("\x1b");
  EXPECT_EQ(b.Run([](Link& l) { GetStatus(l); }), -1);
  EXPECT_EQ(b.keyboard.waiting(), 1u);
  EXPECT_GT(b.keyboard.polls(), 0u) << "the keyboard was not looked at in the wait";
}

// A signal that ends the program (the hook's keyboard look throws its
// ExitRequest) gives the wait up at once and closes the connection, since
// a reply is half read: nothing more is said to the emulator.
TEST(LinkBabble, AWaitGivenUpByTheHookLeavesTheConnectionClosed) {
  Babbling b(Babble::kGdbOutput, 60'000);
  ASSERT_TRUE(b.link);
  int calls = 0;
  b.bridge->SetWaitHook([&calls](uint64_t) {
    if (++calls == 3) throw ExitRequest{128 + 2};
  });
  EXPECT_EQ(b.Run([](Link& l) { GetStatus(l); }), 130);
  int before = b.fake.requests();
  b.bridge->console().Resume();
  EXPECT_TRUE(b.bridge->console().lost());
  EXPECT_EQ(b.fake.requests(), before);
}

}  // namespace
}  // namespace memkite
