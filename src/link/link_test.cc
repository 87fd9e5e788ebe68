// SPDX-License-Identifier: MIT
#include "link/link.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testing/sim_link_rig.h"
#include "link/hold_halted.h"
#include "platform/exit.h"

namespace memkite {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr int16_t kPage = 320;
const int32_t kPageAdr = static_cast<int32_t>(0x80100000);

// A link to the simulated console with every port access recorded.
struct LinkFixture : ::testing::Test, SimLinkRig {};

const Bytes kPreamble = {0x00, 0x69, 0x69, 0x6E};

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The worked example: a read of 2 bytes at 0x80100000, write by write, and
// where the program waits and reads.
TEST_F(LinkFixture, ReadOfTwoBytesIsTheWorkedExample) {
  sim.console.ram()[0x100000] = 0xAB;
  sim.console.ram()[0x100001] = 0x12;
  uchar buf[2] = {};
  GetRamArea(link, kPageAdr, 2, buf);
  EXPECT_EQ(Written(), Cat({kPreamble, {0x01, 0x01, 0x02, 0x03, 0x04, 0x80, 0x10, 0x00, 0x00,
                                        0x00, 0x00, 0x00, 0x02, 0xFF, 0xFF, 0x00},
                            Bytes(8, 0x00), {0x00, 0x00, 0x00}}));
  EXPECT_EQ(buf[0], 0xAB);
  EXPECT_EQ(buf[1], 0x12);
  // Every expected answer came: nothing reported.
  EXPECT_TRUE(events.quiet());

  // The access pattern: plain writes (1, 2, 20, 31) are not followed by a
  // status poll; the checksum byte (20) is read at once with no poll.
  std::string pattern;
  for (const TraceEntry& e : trace.entries())
    pattern += e.out ? 'o' : (e.addr == 0x312 ? 's' : 'd');
  const std::string exchange = "osd";
  std::string want = "oo";
  for (int i = 0; i < 15; ++i) want += exchange;  // 3..17: preamble, code, sync, adr, len
  want += "osd" "osd";                             // 18, 19: data requests
  want += "od";                                    // 20: checksum byte, no wait
  for (int i = 0; i < 10; ++i) want += exchange;   // 21..30: closing trailer
  want += "o";                                     // 31: closing byte
  EXPECT_EQ(pattern, want);
}

TEST_F(LinkFixture, CommandsPutTheirBytesOnTheLink) {
  struct Case {
    const char* name;
    void (*run)(Link&);
    size_t writes;
  };
  static uchar page[kPage] = {};
  const Case cases[] = {
      {"page read", [](Link& l) { GetRamArea(l, kPageAdr, 320, page); }, 349},
      {"page write, resume", [](Link& l) { l.SetResume(1); SendRamArea(l, kPageAdr, 320, page); }, 341},
      {"page write, frozen", [](Link& l) { l.SetResume(0); SendRamArea(l, kPageAdr, 320, page); }, 335},
      {"single byte", [](Link& l) { GetByte(l, kPageAdr); }, 30},
      {"status", [](Link& l) { GetStatus(l); }, 10},
      {"resume", [](Link& l) { ResumePSX(l); }, 6},
      {"reset", [](Link& l) { ResetPSX(l); }, 10},
      {"read of 0", [](Link& l) { GetRamArea(l, 0, 0, page); }, 29},
      {"write of 0", [](Link& l) { l.SetResume(0); SendRamArea(l, 0, 0, page); }, 15},
  };
  for (const Case& c : cases) {
    trace.Clear();
    c.run(link);
    EXPECT_EQ(Written().size(), c.writes) << c.name;
    EXPECT_FALSE(sim.engine.InsideCommand()) << c.name;
    EXPECT_TRUE(events.quiet()) << c.name << ": a late or wrong answer reported";
  }
}

TEST_F(LinkFixture, ControlCommandsByteForByte) {
  ResetPSX(link);
  EXPECT_EQ(Written(), Cat({kPreamble, {0x14, 0xBF, 0xC0, 0x00, 0x00, 0x00}}));
  trace.Clear();
  ResumePSX(link);
  EXPECT_EQ(Written(), Cat({kPreamble, {0x0D, 0x00}}));
  trace.Clear();
  GetStatus(link);
  EXPECT_EQ(Written(), Cat({kPreamble, {0x07, 0x01, 0x02, 0x03, 0x04, 0x00}}));
}

TEST_F(LinkFixture, StatusWordKeepsAllThirtyTwoBits) {
  const uint32_t want = sim.console.Status();
  EXPECT_EQ(static_cast<uint32_t>(GetStatus(link)), want);
}

TEST_F(LinkFixture, WriteExpectsCountingAnswersAndResumesAfterItsClosingByte) {
  uchar page[kPage];
  for (int i = 0; i < kPage; ++i) page[i] = static_cast<uchar>(i * 7);
  link.SetResume(1);
  SendRamArea(link, kPageAdr, kPage, page);
  const Bytes w = Written();
  ASSERT_EQ(w.size(), 341u);
  EXPECT_EQ(Bytes(w.begin(), w.begin() + 14),
            Cat({kPreamble, {0x09, 0x80, 0x10, 0x00, 0x00, 0x00, 0x00, 0x01, 0x40, 0x00}}));
  EXPECT_EQ(Bytes(w.begin() + 14, w.begin() + 334), Bytes(page, page + kPage));
  // Closing byte, then the resume command's 00 69 with no wait in between.
  EXPECT_EQ(Bytes(w.begin() + 334, w.end()), Cat({{0x00}, kPreamble, {0x0D, 0x00}}));
  EXPECT_EQ(0, std::memcmp(sim.console.ram() + 0x100000, page, kPage));
  EXPECT_TRUE(sim.console.Running());
  // No mismatch: the answers ran 00..FF, then 00..3F.
  EXPECT_TRUE(events.quiet());
}

TEST_F(LinkFixture, NegativeAddressGoesOutAsItsBitPattern) {
  GetByte(link, static_cast<int32_t>(0xFFFFFFF0));
  const Bytes w = Written();
  EXPECT_EQ(Bytes(w.begin() + 9, w.begin() + 13), (Bytes{0xFF, 0xFF, 0xFF, 0xF0}));
}

// The timeout report comes at the 30001st busy poll of an exchange: once for
// each of the resume command's three checked exchanges.
TEST_F(LinkFixture, TimeoutReportAfterThirtyThousandBusyPolls) {
  struct Case {
    int busy;
    int timeouts;
  };
  for (Case c : {Case{30000, 0}, Case{30001, 3}}) {
    RecordingObserver fresh;
    Link l(trace);
    l.SetObserver(&fresh);
    sim.card.faults().busy_polls = c.busy;
    ResumePSX(l);
    EXPECT_EQ(fresh.timeouts, c.timeouts) << c.busy;
    EXPECT_GE(fresh.longest_wait, static_cast<uint64_t>(c.busy)) << c.busy;
  }
}

TEST_F(LinkFixture, TimeoutRepeatsEveryFurther30001BusyPolls) {
  sim.card.faults().busy_polls = 30001 * 3;
  ResumePSX(link);  // three exchanges, each busy for three report periods
  EXPECT_EQ(events.timeouts, 9);
}

TEST_F(LinkFixture, WrongAnswerIsReportedWithBothBytesAndTheCommandGoesOn) {
  // The third write of a command is the exchange 69 -> 64.
  sim.card.faults().wrong_answer_at = 2;
  sim.card.faults().wrong_value = 0xFF;
  GetStatus(link);
  ASSERT_EQ(events.wrong.size(), 1u);
  EXPECT_EQ(events.wrong[0].first, 0x64);
  EXPECT_EQ(events.wrong[0].second, 0xFF);
  EXPECT_EQ(link.mismatches(), 1u);
  EXPECT_EQ(Written(), Cat({kPreamble, {0x07, 0x01, 0x02, 0x03, 0x04, 0x00}}));
}

TEST_F(LinkFixture, WrongAnswerAnywhereStillRunsToTheClosingByte) {
  uchar page[kPage] = {};
  link.SetResume(0);
  SendRamArea(link, kPageAdr, kPage, page);
  const Bytes clean = Written();
  for (int64_t k = 0; k < static_cast<int64_t>(clean.size()); k += 7) {
    trace.Clear();
    Simulator fresh(clock);
    TracePort t(fresh.card);
    t.SetRecording(true);
    Link l(t);
    l.SetResume(0);
    fresh.card.faults().wrong_answer_at = k;
    SendRamArea(l, kPageAdr, kPage, page);
    EXPECT_EQ(t.Written(0x310), clean) << "spoiled write " << k;
  }
}

TEST_F(LinkFixture, CancelWhileBusyEndsTheWait) {
  sim.card.faults().busy_polls = 5;
  keyboard.Feed("x\x1b");
  try {
    ResumePSX(link);
    FAIL() << "no cancel";
  } catch (const ExitRequest& e) {
    EXPECT_EQ(e.status, 255);
  }
  EXPECT_EQ(events.cancels, 1);
}

// The default cancel, with an observer that only says yes: status 255.
TEST_F(LinkFixture, DefaultCancelEndsWithStatus255) {
  struct Yes : LinkObserver {
    bool CancelNow(uint64_t, bool) override { return true; }
  } yes;
  link.SetObserver(&yes);
  sim.card.faults().busy_polls = 1;
  try {
    ResumePSX(link);
    FAIL() << "no cancel";
  } catch (const ExitRequest& e) {
    EXPECT_EQ(e.status, 255);
  }
}

// While work that cancels itself between commands holds ESC, the question
// says so until the wait has lasted kPollCount polls.
TEST_F(LinkFixture, HeldEscapeIsToldToTheObserverUntilTheWaitIsLong) {
  struct Held : LinkObserver {
    bool CancelNow(uint64_t polls, bool held) override {
      (held ? last_held : last_free) = polls;
      return false;
    }
    uint64_t last_held = 0, last_free = 0;
  } held;
  link.SetObserver(&held);
  sim.card.faults().busy_polls = kPollCount + 5;
  {
    HoldEscape hold(link);
    EXPECT_TRUE(link.escape_held());
    ResumePSX(link);
  }
  EXPECT_FALSE(link.escape_held());
  EXPECT_EQ(held.last_held, kPollCount);
  EXPECT_EQ(held.last_free, kPollCount + 5u);
}

TEST_F(LinkFixture, OtherKeysTypedWhileBusyStayWaiting) {
  sim.card.faults().busy_polls = 5;
  keyboard.Feed("ab");
  keyboard.PushExtended(0x1B);  // an extended key whose scan code is 0x1B is no ESC
  ResumePSX(link);
  EXPECT_EQ(keyboard.waiting(), 4u);
  EXPECT_EQ(keyboard.ReadByte(), 'a');
  EXPECT_EQ(keyboard.ReadByte(), 'b');
}

// However many keys wait, a full queue still takes ESC.
TEST_F(LinkFixture, EscEndsAWaitWhateverTheKeyQueueHolds) {
  for (const FullQueueCase& c : kFullQueueCases) {
    Simulator dead(clock);
    dead.card.faults().never_ready = true;
    ScriptedKeyboard kb;
    RecordingObserver obs(&kb);
    Link l(dead.card);
    l.SetObserver(&obs);
    TypeBeforeEscape(kb, c);
    int status = -1;
    try {
      GetStatus(l);
    } catch (const ExitRequest& e) {
      status = e.status;
    }
    EXPECT_EQ(status, 255) << c.name;
    EXPECT_EQ(obs.cancels, 1) << c.name;
  }
}

// Outside a link wait the keys are read in order, ESC last.
TEST_F(LinkFixture, AFullQueueKeepsEscBehindTheKeysBeforeIt) {
  for (int i = 0; i < 300; ++i) keyboard.PushKey('a');
  keyboard.PushKey(key::kEsc);
  keyboard.PushKey(key::kEsc);  // one ESC is enough
  ASSERT_EQ(keyboard.waiting(), 256u);
  for (int i = 0; i < 255; ++i) ASSERT_EQ(keyboard.ReadByte(), 'a') << i;
  EXPECT_EQ(keyboard.ReadByte(), key::kEsc);
  EXPECT_EQ(keyboard.waiting(), 0u);
}

TEST_F(LinkFixture, EscTypedWhileTheCardIsNeverBusyWaitsForTheProgram) {
  keyboard.Feed("\x1b");
  GetStatus(link);
  EXPECT_EQ(keyboard.waiting(), 1u);
}

}  // namespace
}  // namespace memkite

namespace memkite {
namespace {

// The card's fast path (one call for a run of exchanges) makes the accesses
// that the link's byte-by-byte calls make: the same writes, the same status
// polls, the same answers and messages, with the card ready at once, busy
// at every exchange, or giving a wrong answer inside a run. The simulated
// card serves a read's data requests in bulk where nothing could show in
// them: reads that cross the top of RAM into its mirror or out of the
// mirrors into unmapped space, or end inside a run, answer the same.
TEST(FastPath, SameAccessesAsOneByOne) {
  struct Case {
    const char* name;
    int busy_polls;
    int64_t wrong_at;  // the write whose answer is spoiled
    uint64_t mismatches;
    int32_t adr = kPageAdr;  // the first read's address
    int16_t size = kPage;    // and its length
  };
  // The page read's writes: 2 plain, 15 exchanges, 320 data requests (their
  // answers are data, compared with nothing), the checksum byte, the trailer.
  const Case cases[] = {
      {"ready at once", 0, -1, 0},
      {"busy at every exchange", 2, -1, 0},
      {"wrong answer in the opening run", 0, 6, 1},
      {"wrong answer in the data", 0, 40, 0},
      {"wrong answer in the trailer", 0, 17 + 320 + 1 + 2, 1},
      {"wrong answer at the first data request", 0, 17, 0},
      {"wrong answer at the last data request", 0, 17 + 319, 0},
      {"over the top of RAM into its mirror", 0, -1, 0, static_cast<int32_t>(0x801FFF40u)},
      {"out of the mirrors into unmapped space", 0, -1, 0, static_cast<int32_t>(0x807FFF40u)},
      {"busy, over the top of RAM", 1, -1, 0, static_cast<int32_t>(0x801FFF40u)},
      {"a length inside a run", 0, 17 + 50, 0, kPageAdr, 77},
      {"32 KiB, a wrong answer deep in it", 0, 17 + 30000, 0, static_cast<int32_t>(0x80000000u), 0x7FFF},
  };
  for (const Case& c : cases) {
    struct Side {
      FakeClock clock;
      Simulator sim{clock};
      RecordingObserver events;
    };
    Side fast, slow;
    for (Side* s : {&fast, &slow}) {
      s->sim.console.SetDemo(false);
      for (uint32_t i = 0; i < SimConsole::kRamSize; ++i)
        s->sim.console.ram()[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
      s->sim.card.faults().busy_polls = c.busy_polls;
      s->sim.card.faults().wrong_answer_at = c.wrong_at;
    }
    TracePort one_by_one(slow.sim.card);  // the default: Out and In one by one
    Link fast_link(fast.sim.card);
    Link slow_link(one_by_one);
    fast_link.SetObserver(&fast.events);
    slow_link.SetObserver(&slow.events);
    std::vector<uchar> fast_page(c.size), slow_page(c.size);
    uchar page_out[kPage];
    for (int i = 0; i < kPage; ++i) page_out[i] = static_cast<uchar>(255 - i);
    for (Link* l : {&fast_link, &slow_link}) {
      GetRamArea(*l, c.adr, c.size, l == &fast_link ? fast_page.data() : slow_page.data());
      GetByte(*l, kPageAdr + 3);
      SendRamArea(*l, kPageAdr + kPage, kPage, page_out);
      GetStatus(*l);
    }
    EXPECT_EQ(fast_page, slow_page) << c.name;
    EXPECT_EQ(fast.sim.card.In(0x310), slow.sim.card.In(0x310)) << c.name;
    EXPECT_EQ(fast.sim.engine.commands_completed(), slow.sim.engine.commands_completed()) << c.name;
    EXPECT_EQ(fast.sim.engine.commands_dropped(), 0u) << c.name;
    EXPECT_EQ(fast.sim.card.writes(), slow.sim.card.writes()) << c.name;
    EXPECT_EQ(fast.sim.card.polls(), slow.sim.card.polls()) << c.name;
    EXPECT_EQ(fast.sim.card.stray_accesses(), 0u) << c.name;
    EXPECT_EQ(fast_link.mismatches(), slow_link.mismatches()) << c.name;
    EXPECT_EQ(fast_link.mismatches(), c.mismatches) << c.name;
    EXPECT_EQ(fast.events.wrong, slow.events.wrong) << c.name;
    EXPECT_EQ(fast.events.timeouts, slow.events.timeouts) << c.name;
  }
}

// The read command carries any length its field can: every size from 1 to
// the most, each read ending across the top of RAM in its mirror (the read
// of one byte: RAM's last), byte for byte what RAM holds, every command
// served to its end and no answer wrong.
TEST(ReadSize, EverySizeUpToTheMostAcrossTheTopOfRam) {
  FakeClock clock;
  Simulator sim(clock);
  sim.console.SetDemo(false);
  constexpr uint32_t kRam = SimConsole::kRamSize;
  // RAM twice over: the bytes at any offset, and on into the mirror.
  std::vector<uint8_t> twice(2 * kRam);
  for (uint32_t i = 0; i < kRam; ++i) {
    sim.console.ram()[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    twice[i] = twice[kRam + i] = sim.console.ram()[i];
  }
  Link link(sim.card);
  std::vector<uchar> got(kMaxReadSize);
  int wrong_sizes = 0;
  for (int n = 1; n <= kMaxReadSize; ++n) {
    const uint32_t off = kRam - static_cast<uint32_t>((n + 1) / 2);
    GetRamArea(link, static_cast<int32_t>(0x80000000u + off), static_cast<int16_t>(n), got.data());
    if (std::memcmp(got.data(), twice.data() + off, static_cast<size_t>(n)) != 0 && ++wrong_sizes <= 5)
      ADD_FAILURE() << "a read of " << n << " bytes at $" << std::hex << 0x80000000u + off;
  }
  EXPECT_EQ(wrong_sizes, 0);
  EXPECT_EQ(link.mismatches(), 0u);
  EXPECT_EQ(sim.engine.commands_completed(), static_cast<uint64_t>(kMaxReadSize));
  EXPECT_EQ(sim.engine.commands_dropped(), 0u);
}

}  // namespace
}  // namespace memkite
