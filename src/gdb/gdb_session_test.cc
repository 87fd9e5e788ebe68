// SPDX-License-Identifier: MIT
#include "gdb/gdb_session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "debug/debugger.h"
#include "debug/stub.h"
#include "gdb/gdb_target.h"
#include "testing/sim_link_rig.h"
#include "platform/bridge/gdb_packet.h"
#include "platform/exit.h"

namespace memkite {
namespace {

using Codes = std::vector<uint8_t>;

// A packet around `body` exactly as it stands (no escaping).
std::string Raw(const std::string& body) {
  // Three chars hold two hex digits and the terminating NUL. For the body "?" the sum is 0x3f, so
  // the result is "$?#3f".
  char sum[3];
  std::snprintf(sum, sizeof sum, "%02x", GdbChecksum(body));
  return "$" + body + "#" + sum;
}

// A session over the simulated console (demo off), every port access
// recorded, the link's messages collected as the server logs them.
struct GdbFixture : ::testing::Test, SimLinkRig {
  // The body runs after the members below are built, so the observer it hands to the link already
  // exists. From here on the link's messages end up in `log`.
  GdbFixture() {
    link.SetObserver(&messages);
    for (uint32_t i = 0; i < SimConsole::kRamSize; ++i) {
      // The first term repeats every 256 bytes and the second moves it on by one every 512, so
      // data taken from another 512-byte block shows up: byte 0 is 00, byte 1 is 07, byte 0x200 is
      // 01.
      sim.console.ram()[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    }
  }
  // Feeds raw bytes; returns what the session sent back.
  std::string Feed(const std::string& bytes) {
    std::string out;
    // The state Receive returns is dropped here; tests that care read session.state() afterwards.
    session.Receive(bytes.data(), bytes.size(), &out);
    return out;
  }
  // Sends one packet; returns the reply's payload after checking the ack
  // and the framing (empty when no reply came).
  std::string Ask(const std::string& payload) {
    // GdbFrame escapes the payload, so binary data may be passed in as it is. A body that is
    // already escaped has to go through Feed(Raw(...)) instead.
    std::string out = Feed(GdbFrame(payload));
    EXPECT_EQ(out.substr(0, 1), "+") << payload;
    // A lone ack means that no reply came, as after c. An empty reply ("+$#00") also ends up as
    // "", so a test that must tell the two apart compares Feed's output.
    if (out.size() <= 1) return "";
    EXPECT_EQ(out[1], '$') << payload;
    EXPECT_EQ(out[out.size() - 3], '#') << payload;
    // The five bytes taken off are "+", "$", "#" and the two checksum digits: "+$S05#b8" is 8
    // long, which leaves the 3 bytes "S05".
    const std::string body = out.substr(2, out.size() - 5);
    // The checksum covers the body as it travels, with its escapes, so it is compared before
    // GdbUnpack takes them out.
    EXPECT_EQ(out.substr(out.size() - 2), Raw(body).substr(Raw(body).size() - 2)) << payload;
    std::string reply;
    EXPECT_TRUE(GdbUnpack(body, &reply)) << payload;
    return reply;
  }
  // Clearing the trace makes each call report just the commands since the last one. A test that
  // skips checking a request has to clear the trace itself, or the next check sees the old
  // commands too.
  Codes TakeCodes() {
    Codes c = CommandCodes(Written());
    trace.Clear();
    return c;
  }
  // A qXfer object read whole in pieces of `chunk` bytes ("PREFIX:offset,len"):
  // every piece but the last is "m" and exactly `chunk` long, the last "l".
  std::string ReadXfer(const std::string& prefix, uint32_t chunk) {
    std::string got;
    for (uint32_t offset = 0;;) {
      char range[32];
      // Offset and length go out in hex: with a chunk of 100 the first range is ":0,64" and the
      // second ":64,64".
      std::snprintf(range, sizeof range, ":%x,%x", offset, chunk);
      const std::string r = Ask(prefix + range);
      // Without a leading m or l there is nothing to say whether more follows, so the read gives
      // up here instead of asking on.
      if (r.empty() || (r[0] != 'm' && r[0] != 'l')) {
        ADD_FAILURE() << prefix << range << " answered " << r;
        return got;
      }
      got += r.substr(1);
      // The offset moves on by the data received, without the m or l in front of it.
      offset += static_cast<uint32_t>(r.size() - 1);
      if (r[0] == 'l') return got;
      EXPECT_EQ(r.size(), chunk + 1u) << prefix << range;
    }
  }

  std::vector<std::string> log;
  // Members are built in the order they stand: the target takes `messages`, and the session takes
  // the target. Moving one of them up would hand out an object that is not built yet.
  GdbLinkLog messages{[this](const std::string& s) { log.push_back(s); }};
  GdbTarget target{link, messages};
  GdbSession session{target};
};

TEST_F(GdbFixture, FramingAcksAndTheStopReason) {
  // The leading "+" is a client's ack and gets no answer. The "+" that comes back acknowledges the
  // "?", and signal 5 is what a session reports before any interrupt.
  EXPECT_EQ(Feed("+$?#3f"), "+$S05#b8");
  char features[96];
  // PacketSize is written in hex, as the protocol wants it, and without a 0x.
  std::snprintf(features, sizeof features,
                "PacketSize=%zx;qXfer:features:read+;qXfer:memory-map:read+", kGdbPacketSize);
  EXPECT_EQ(Feed(Raw("qSupported:multiprocess+;xmlRegisters=i386")), "+" + GdbFrame(features));
  // A packet in pieces, byte by byte, gets the same answer.
  std::string out;
  // The parser's place in the packet lives in the session, so a packet may be split anywhere
  // between calls. Nothing comes out until the second checksum digit has arrived.
  for (char c : std::string("$?#3f")) session.Receive(&c, 1, &out);
  EXPECT_EQ(out, "+$S05#b8");
  // Unknown packets get the empty reply.
  for (const char* p : {"vMustReplyEmpty", "Z5,80010000,4", "vCont?", "Hg0", "qC",
                        "P25=00000000", "G00", "qAttached", "vKill;1", "!", "R00"}) {
    EXPECT_EQ(Feed(GdbFrame(p)), "+$#00") << p;
  }
  // Even vKill;1 counts as an unknown packet here and does not end the session; k does that.
  EXPECT_EQ(session.state(), GdbSession::State::kOpen);
  EXPECT_TRUE(TakeCodes().empty()) << "nothing above touches the console";
}

TEST_F(GdbFixture, ChecksumsAndNaksAreBoundedThenBreakTheSession) {
  // A packet with a wrong checksum is answered by "-" alone: no ack, and its contents are not
  // acted on.
  EXPECT_EQ(Feed("$?#00"), "-");
  EXPECT_EQ(Feed("$?#3f"), "+$S05#b8");
  EXPECT_EQ(Feed("-"), "$S05#b8") << "a NAK has the last reply sent again";
  EXPECT_EQ(Feed("-"), "$S05#b8");
  // An ack does not set the count of NAKs back. The good packet above did, so the two NAKs before
  // this line are numbers one and two.
  EXPECT_EQ(Feed("+"), "");
  EXPECT_EQ(Feed("-"), "") << "the third NAK in a row ends the session";
  EXPECT_EQ(session.state(), GdbSession::State::kBroken);
}

TEST_F(GdbFixture, MalformedInputBreaksTheSessionAndStopsReading) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"a byte outside a packet", "hello"},
      {"a line end", "\r\n"},
      {"a packet inside a packet", "$m8010$?#3f"},
      {"a checksum that is not hex", "$?#zz"},
      {"three bad checksums", "$?#00$?#00$?#00"},
      {"an escape at the end", Raw("m}")},
      {"an endless packet", "$" + std::string(kGdbPacketSize + 1, 'a')},
  };
  for (const Case& c : cases) {
    // A broken session stays broken, so each case needs one of its own. They share the target,
    // which none of these inputs reaches.
    GdbSession s(target);
    std::string out;
    EXPECT_EQ(s.Receive(c.bytes.data(), c.bytes.size(), &out), GdbSession::State::kBroken)
        << c.name;
    EXPECT_FALSE(s.reason().empty()) << c.name;
    // Bytes after the fault are not looked at: a valid packet there gets
    // no reply.
    const std::string more = GdbFrame("?");
    out.clear();
    // Receive goes on answering kBroken on later calls, so the caller may look at either this
    // call's result or the last one's.
    EXPECT_EQ(s.Receive(more.data(), more.size(), &out), GdbSession::State::kBroken);
    EXPECT_EQ(out, "") << c.name;
  }
  EXPECT_TRUE(TakeCodes().empty());
  // A packet of exactly the announced size is still taken.
  GdbSession s(target);
  std::string out;
  const std::string full = Raw(std::string(kGdbPacketSize, 'q'));
  // kGdbPacketSize counts the bytes between '$' and '#', so this packet is four bytes longer on
  // the wire and still fits. One more body byte is the endless packet of the table above.
  EXPECT_EQ(s.Receive(full.data(), full.size(), &out), GdbSession::State::kOpen);
  EXPECT_EQ(out, "+$#00");
}

TEST_F(GdbFixture, MemoryReadsGoInPagesWithOneResume) {
  std::string expected = GdbToHex(Ram(0x80100000), 4);
  EXPECT_EQ(Ask("m80100000,4"), expected);
  // A request is one or more commands and then a single resume, so the console is let run once the
  // whole request is done, not between its pages.
  EXPECT_EQ(TakeCodes(), (Codes{kCmdRead, kCmdResume}));

  // The largest read: eight page-sized read commands, one resume.
  EXPECT_EQ(Ask("m80000000,a00"), GdbToHex(Ram(0x80000000), 0xA00));
  EXPECT_EQ(TakeCodes(), (Codes{1, 1, 1, 1, 1, 1, 1, 1, kCmdResume}));
  // The most one packet carries: 32 KiB in page-sized read commands, one
  // resume.
  EXPECT_EQ(Ask("m80000000,8000"), GdbToHex(Ram(0x80000000), kGdbMaxTransfer));
  // The division rounds up, so a last piece shorter than a page still counts as one read command.
  Codes most((kGdbMaxTransfer + kGdbChunk - 1) / kGdbChunk, kCmdRead);
  most.push_back(kCmdResume);
  EXPECT_EQ(TakeCodes(), most);
  // More is cut to that size, a partial reply that the debugger follows up.
  EXPECT_EQ(Ask("m80000000,10000").size(), 2u * kGdbMaxTransfer);
  // The commands of the cut read are not checked, so they are dropped before the raw bytes of the
  // next request are compared.
  trace.Clear();

  // The exact bytes of a 2-byte read: the link's read command, then resume.
  EXPECT_EQ(Ask("m80100000,2"), GdbToHex(Ram(0x80100000), 2));
  // The raw port writes are taken instead of TakeCodes, so the comparison covers the bytes around
  // the command codes as well.
  const std::vector<uint8_t> w = Written();
  const std::vector<uint8_t> read2 = {0x00, 0x69, 0x69, 0x6E, 0x01, 0x01, 0x02, 0x03, 0x04,
                                      0x80, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02,
                                      0xFF, 0xFF, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00,
                                      0x00, 0x00, 0x69, 0x69, 0x6E, 0x0D, 0x00};
  EXPECT_EQ(w, read2);
  trace.Clear();

  // Up to the end of a region only; mirrors and the other regions.
  EXPECT_EQ(Ask("m801ffff8,20"), GdbToHex(Ram(0x801FFFF8), 8));
  // The same RAM answers at 00000000, 80000000 and a0000000, so what is read through one address
  // is compared with the bytes found through another.
  EXPECT_EQ(Ask("m001ffff8,8"), GdbToHex(Ram(0x801FFFF8), 8));
  EXPECT_EQ(Ask("ma0000010,4"), GdbToHex(Ram(0x80000010), 4));
  // gdb's sign-extended form of the kernel segments' addresses.
  EXPECT_EQ(Ask("mffffffff80100000,4"), GdbToHex(Ram(0x80100000), 4));
  // A 16-digit address with a zero upper half is taken as its lower 32 bits. The byte is written
  // through the a0000000 mirror and then looked for at 80100000.
  EXPECT_EQ(Ask("M00000000a0100000,1:42"), "OK");
  EXPECT_EQ(Ram(0x80100000)[0], 0x42);
  // This is the last byte of the 0x400-byte scratchpad, so the 16-byte read below is cut to one
  // byte.
  sim.console.scratchpad()[0x3FF] = 0xAB;
  EXPECT_EQ(Ask("m1f8003ff,10"), "ab");
  EXPECT_EQ(Ask("mbfc00000,7"), GdbToHex(reinterpret_cast<const uint8_t*>("MEMKITE"), 7));
  trace.Clear();
}

TEST_F(GdbFixture, AddressesTheConsoleDoesNotServeAreErrorsAndNeverReachTheLink) {
  // The addresses sit at the edges: 80200000 is the first byte after RAM, 1f800400 after the
  // scratchpad, bfc80000 after the ROM. A 64-bit address counts only if its upper half is zero or
  // extends bit 31: ffffffff00100000 fails since bit 31 of 00100000 is clear.
  for (const char* p : {"m80200000,4", "m1f801000,4", "m1f800400,4", "m7fffffff,1",
                        "mffffffff,1", "mbfc80000,4", "m0000000180100000,4",
                        "mffffffff00100000,4", "mfffffffe80100000,4", "m00800000,4", "ma0200000,1"}) {
    EXPECT_EQ(Ask(p), "E14") << p;
  }
  // Writes are all or nothing, unlike reads, which are cut at a region's end: four bytes at
  // 801ffffe would leave two outside RAM, so none is written. The ROM can be read but refuses
  // writes.
  for (const char* p : {"Mbfc00000,1:00", "M1f801070,4:00000000", "M801ffffe,4:01020304",
                        "X9fc00000,1:a"}) {
    EXPECT_EQ(Ask(p), "E14") << p;
  }
  EXPECT_TRUE(TakeCodes().empty());
  EXPECT_EQ(Ram(0x801FFFFE)[0], static_cast<uint8_t>(0x1FFFFE * 7 + (0x1FFFFE >> 9)))
      << "a write that runs out of RAM writes nothing";
}

TEST_F(GdbFixture, MalformedMemoryPacketsAreErrors) {
  // These fail on form before the address matters: a count that does not match its data, 17 hex
  // digits where 64 bits hold 16, a resume address after c. p48 asks for register 72, one past the
  // last, 0x47.
  for (const char* p : {"m", "m80100000", "m80100000,", "m,4", "m80100000,4,", "mx,4",
                        "m11112222333344445,4", "M80100000,2:0102ff", "M80100000,2:01", "M80100000,2",
                        "M80100000,1:zz", "X80100000,2:a", "M80100000,1000:00", "X80100000,1401:", "p", "pzz",
                        "p48", "g00", "c80010000"}) {
    // E01 stands for a packet that cannot be parsed or used, while E14 above stands for an address
    // that is not served.
    EXPECT_EQ(Ask(p), "E01") << p;
  }
  EXPECT_TRUE(TakeCodes().empty());
  EXPECT_EQ(Ask("m80100000,0"), "");
  EXPECT_EQ(Ask("X80100000,0:"), "OK") << "the probe for X";
  // Neither zero-length request reaches the link. The read answers with no data, the write with
  // OK.
  EXPECT_TRUE(TakeCodes().empty());
}

TEST_F(GdbFixture, WritesGoThroughWriteCommandsAndOnlyThere) {
  EXPECT_EQ(Ask("M80100100,4:78563412"), "OK");
  // The hex pairs go to memory in address order with no swapping, so 78 is the lowest byte.
  EXPECT_EQ(std::memcmp(Ram(0x80100100), "\x78\x56\x34\x12", 4), 0);
  EXPECT_EQ(TakeCodes(), (Codes{kCmdWrite, kCmdResume}));
  // Binary data with every byte the framing escapes; '*' is data here.
  const std::string data = std::string("\x24\x23\x7d\x2a\x00\xff", 6);
  // The 6 counts the bytes before escaping. The packet itself is longer, since the framing puts an
  // escape in front of some of them.
  EXPECT_EQ(Ask("X80100200,6:" + data), "OK");
  EXPECT_EQ(std::memcmp(Ram(0x80100200), data.data(), 6), 0);
  EXPECT_EQ(TakeCodes(), (Codes{kCmdWrite, kCmdResume}));
  // A write over several pages: page-sized commands, one resume.
  std::string hex;
  // 700 is the 0x2bc of the header. Each byte takes two hex digits, so the data is 1400 characters
  // long.
  for (int i = 0; i < 700; ++i) hex += "5a";
  EXPECT_EQ(Ask("M80110000,2bc:" + hex), "OK");
  EXPECT_EQ(TakeCodes(), (Codes{kCmdWrite, kCmdWrite, kCmdWrite, kCmdResume}));
  for (int i = 0; i < 700; ++i) ASSERT_EQ(Ram(0x80110000)[i], 0x5A) << i;
  // The byte just past the write must still hold the fixture's pattern. Its terms come to 0x24 and
  // 0x81 in the low byte, so a5 is expected, which cannot be mistaken for the 5a written before
  // it.
  EXPECT_EQ(Ram(0x80110000)[700], static_cast<uint8_t>(0x110000 * 7 + 700 * 7 + ((0x110000 + 700) >> 9)));
  // The largest binary write that fills a packet of the announced size with
  // its header ("X80120000,LEN:", 15 bytes) and escapes.
  std::string big, escaped;
  // The loop stops before the first byte that would not fit, counting two for an escaped one.
  // Since 11 is odd, i * 11 + 3 runs through every byte value in 256 steps, so 256 data bytes take
  // 260 in the packet.
  for (size_t i = 0;; ++i) {
    const char c = static_cast<char>(i * 11 + 3);
    const bool escape = c == '$' || c == '#' || c == '}' || c == '*';
    if (15 + escaped.size() + (escape ? 2 : 1) > kGdbPacketSize) break;
    big += c;
    if (escape) escaped += '}';
    escaped += escape ? static_cast<char>(c ^ 0x20) : c;
  }
  ASSERT_GT(big.size(), 60000u);
  char header[32];
  std::snprintf(header, sizeof header, "X80120000,%zx:", big.size());
  // The loop assumed a 15-byte header, which holds only while the length has four hex digits. With
  // another length the packet would no longer come out at the announced size.
  ASSERT_EQ(std::strlen(header), 15u);
  trace.Clear();
  // The data is escaped by hand above, so it goes out through Raw; GdbFrame would escape it a
  // second time.
  EXPECT_EQ(Feed(Raw(header + escaped)), "+" + GdbFrame("OK"));
  EXPECT_EQ(std::memcmp(Ram(0x80120000), big.data(), big.size()), 0);
  const Codes codes = TakeCodes();
  // The rounded-up division counts the write commands, and the 1 added at the end is the resume.
  EXPECT_EQ(codes.size(), (big.size() + kGdbChunk - 1) / kGdbChunk + 1)
      << "page-sized write commands and one resume";
  EXPECT_EQ(codes.back(), kCmdResume);
  // A write of 5120 bytes as hex (M) fits in one packet too.
  std::string hex5k;
  for (int i = 0; i < 5120; ++i) hex5k += "a5";
  // 5120 is 0x1400, and its data fills 10240 characters.
  EXPECT_EQ(Ask("M80130000,1400:" + hex5k), "OK");
  for (int i = 0; i < 5120; ++i) ASSERT_EQ(Ram(0x80130000)[i], 0xA5) << i;
  trace.Clear();
  // The scratchpad takes writes too.
  EXPECT_EQ(Ask("M1f800010,2:beef"), "OK");
  EXPECT_EQ(sim.console.scratchpad()[0x10], 0xBE);
}

TEST_F(GdbFixture, ABreakInstructionPlantedInPlaceOfABreakpointIsRefused) {
  // gdb's own breakpoint word (break 5), the plain break, either packet kind.
  const std::vector<uint8_t> before(Ram(0x80010040), Ram(0x80010040) + 16);
  trace.Clear();
  // In memory order 0d 00 05 00 is the word 0005000d: opcode zero in the top six bits, 0d in the
  // low six, and the 5 in the code field between them. That pattern is what marks a break,
  // whatever its code.
  EXPECT_EQ(Ask("M80010040,4:0d000500"), "E01");
  EXPECT_EQ(Ask("X80010044,4:" + std::string("\x0d\x00\x00\x00", 4)), "E01");
  // 0000004d is a break as well: its low six bits are 0d, and bit 6 belongs to the code, which is
  // 1 here.
  EXPECT_EQ(Ask("M80010048,4:4d000000"), "E01");
  EXPECT_TRUE(TakeCodes().empty());
  EXPECT_EQ(std::memcmp(before.data(), Ram(0x80010040), before.size()), 0);
  // The same bytes anywhere else are data: unaligned, in a longer write, or
  // a word that only ends like a break.
  EXPECT_EQ(Ask("M80100101,4:0d000500"), "OK");
  EXPECT_EQ(Ask("M80100108,8:0d0005000d000500"), "OK");
  // This is the word 0405000d. Its low half looks like a break, but its top six bits are 1 instead
  // of 0, which makes it another instruction.
  EXPECT_EQ(Ask("M80100110,4:0d000504"), "OK");
  EXPECT_EQ(std::memcmp(Ram(0x80100108), "\x0d\x00\x05\x00\x0d\x00\x05\x00", 8), 0);
}

TEST_F(GdbFixture, NothingButMAndXWritesTheConsole) {
  // The whole RAM is copied first, so a stray write anywhere in it would show in the comparison at
  // the end, even one made without a write command.
  const std::vector<uint8_t> before(sim.console.ram(), sim.console.ram() + SimConsole::kRamSize);
  for (const char* p : {"qSupported", "?", "g", "p25", "p0", "m80100000,140",
                        "qXfer:features:read:target.xml:0,200", "qXfer:memory-map:read::0,200",
                        "qHostInfo", "qProcessInfo", "Z0,80010000,4", "z0,80010000,4",
                        "P25=00000180", "G00", "s", "vCont;s", "R00", "Hc-1", "QStartNoAckMode",
                        "qRcmd,737461747573", "qRcmd,68656c70"}) {
    Feed(GdbFrame(p));
  }
  // The interrupt needs the c before it, since a session that believes the console stopped ignores
  // Ctrl-C.
  EXPECT_EQ(Feed("$c#63"), "+");
  EXPECT_EQ(Feed("\x03"), "$S02#b5");
  Ask("m80100000,4");
  Ask("D");
  const Codes codes = TakeCodes();
  for (uint8_t c : codes) {
    EXPECT_NE(c, kCmdWrite);
    EXPECT_NE(c, kCmdReset);
  }
  EXPECT_EQ(std::memcmp(before.data(), sim.console.ram(), before.size()), 0);
}

// The pc, and r0 (zero on every R3000); the others are unavailable, never a
// made-up value: "xxxxxxxx" in g (gdb), an error reply to p (LLDB reads with
// p, and takes x for the byte 0xcc).
TEST_F(GdbFixture, RegistersAreThePcAndNothingElse) {
  // The status is read from the console itself, so the expected pc does not depend on the session
  // under test.
  uint32_t status = sim.console.Status();
  const std::string g = Ask("g");
  ASSERT_EQ(g.size(), 8u * kGdbRegisterCount);
  EXPECT_EQ(TakeCodes(), (Codes{kCmdStatus, kCmdResume}));
  // Registers travel in the target's byte order, lowest byte first: a status of 80010040 would be
  // sent as "40000180".
  const uint8_t le[4] = {static_cast<uint8_t>(status), static_cast<uint8_t>(status >> 8),
                         static_cast<uint8_t>(status >> 16), static_cast<uint8_t>(status >> 24)};
  for (int i = 0; i < kGdbRegisterCount; ++i) {
    // Each register takes eight hex digits, so register i starts at 8 * i and the pc, number 37,
    // at 296.
    EXPECT_EQ(g.substr(8 * i, 8), i == kGdbPcRegister ? GdbToHex(le, 4) : i == 0 ? "00000000" : "xxxxxxxx") << i;
  }
  // The number after p is hex: 25 is register 37, the pc.
  EXPECT_EQ(Ask("p25"), GdbToHex(le, 4));
  EXPECT_EQ(TakeCodes(), (Codes{kCmdStatus, kCmdResume}));
  EXPECT_EQ(Ask("p0"), "00000000");
  EXPECT_EQ(Ask("p1"), "E0e");
  EXPECT_EQ(Ask("p47"), "E0e");
  // r0 and the unavailable registers are answered without a command, so asking for them does not
  // halt the console.
  EXPECT_TRUE(TakeCodes().empty());
}

TEST_F(GdbFixture, InterruptStopsTheConsoleUntilContinueOrDetach) {
  // The debugger thinks the target stopped; a stray Ctrl-C does nothing.
  EXPECT_EQ(Feed("\x03"), "");
  EXPECT_TRUE(TakeCodes().empty());
  EXPECT_EQ(Feed("$c#63"), "+") << "the reply to c is the stop reply to come";
  EXPECT_TRUE(session.running());
  EXPECT_EQ(TakeCodes(), (Codes{kCmdResume}));
  EXPECT_TRUE(sim.console.Running());
  // No "+" stands in front, because Ctrl-C is a bare byte and not a packet. This stop reply is the
  // answer that the c still owed.
  EXPECT_EQ(Feed("\x03"), "$S02#b5");
  EXPECT_FALSE(session.running());
  EXPECT_TRUE(target.stopped());
  // A status command with no resume after it is what leaves the console halted.
  EXPECT_EQ(TakeCodes(), (Codes{kCmdStatus}));
  EXPECT_FALSE(sim.console.Running());
  // Stopped by the client: requests leave it stopped.
  Ask("m80100000,4");
  Ask("M80100000,1:00");
  Ask("g");
  // The same three requests would each end in a resume on a running console. Here there is none,
  // since the stop belongs to the client.
  EXPECT_EQ(TakeCodes(), (Codes{kCmdRead, kCmdWrite, kCmdStatus}));
  EXPECT_FALSE(sim.console.Running());
  // The stop reason stays that of the last stop, so it is now signal 2 instead of the 5 of a new
  // session.
  EXPECT_EQ(Ask("?"), "S02");
  // Continue, interrupt again, then detach: the console runs on.
  Feed("$c#63");
  EXPECT_TRUE(sim.console.Running());
  Feed("\x03");
  trace.Clear();
  EXPECT_EQ(Ask("D"), "OK");
  EXPECT_EQ(session.state(), GdbSession::State::kDetached);
  // Detach resumes a console that the client had stopped. For one that runs it sends nothing, as
  // the next test shows.
  EXPECT_EQ(TakeCodes(), (Codes{kCmdResume}));
  EXPECT_TRUE(sim.console.Running());
}

TEST_F(GdbFixture, DetachAndKill) {
  EXPECT_EQ(Ask("D"), "OK");
  EXPECT_TRUE(TakeCodes().empty()) << "a running console needs nothing";
  GdbSession s(target);
  std::string out;
  // Both packets arrive in one call, so Receive itself has to stop after the k and leave the "?"
  // unread.
  const std::string k = GdbFrame("k") + GdbFrame("?");
  EXPECT_EQ(s.Receive(k.data(), k.size(), &out), GdbSession::State::kKilled);
  EXPECT_EQ(out, "+") << "k has no reply, and nothing after it is read";
  // k leaves a stopped console stopped.
  GdbSession s2(target);
  // The console is let run and halted again before the k, all from one buffer. Where D would
  // resume it at this point, k must not.
  const std::string stop = GdbFrame("c") + "\x03" + GdbFrame("k");
  s2.Receive(stop.data(), stop.size(), &out);
  EXPECT_EQ(s2.state(), GdbSession::State::kKilled);
  EXPECT_FALSE(sim.console.Running());
}

TEST(GdbFrozenLink, AFrozenLinkIsNeverResumedByRequests) {
  SimLinkRig rig;
  GdbLinkLog messages{[](const std::string&) {}};
  rig.link.SetObserver(&messages);
  // Resume is off before the target and the session exist: this stands for a console frozen by
  // someone other than the client.
  rig.link.SetResume(0);
  GdbTarget target(rig.link, messages);
  GdbSession session(target);
  std::string out;
  for (const char* p : {"m80100000,4", "g", "M80100000,1:00"}) {
    const std::string f = GdbFrame(p);
    session.Receive(f.data(), f.size(), &out);
  }
  // Each request sends its own command and no resume after it.
  EXPECT_EQ(CommandCodes(rig.Written()), (Codes{kCmdRead, kCmdStatus, kCmdWrite}));
  // The requests also leave the link's setting as they found it, so later commands do not resume
  // the console either.
  EXPECT_EQ(rig.link.resume(), 0);
}

TEST_F(GdbFixture, TheTargetDescriptionComesInPieces) {
  const std::string& xml = GdbTargetXml();
  EXPECT_NE(xml.find("<architecture>mips:3000</architecture>"), std::string::npos);
  for (const char* f : {"org.gnu.gdb.mips.cpu", "org.gnu.gdb.mips.cp0", "org.gnu.gdb.mips.fpu"}) {
    EXPECT_NE(xml.find(f), std::string::npos) << f;
  }
  // The number in the description has to agree with kGdbPcRegister, since g and p place the pc by
  // it.
  EXPECT_NE(xml.find("<reg name=\"pc\" bitsize=\"32\" regnum=\"37\""), std::string::npos);
  EXPECT_EQ(ReadXfer("qXfer:features:read:target.xml", 100), xml);
  // An offset past the end is no error: it gets "l" with no data, which tells the client that the
  // object is complete.
  EXPECT_EQ(Ask("qXfer:features:read:target.xml:ffff,10"), "l");
  EXPECT_EQ(Ask("qXfer:features:read:other.xml:0,10"), "E00");
  // A range without its length, like an unknown annex, gives E00; malformed memory packets give
  // E01.
  EXPECT_EQ(Ask("qXfer:features:read:target.xml:0"), "E00");
}

TEST_F(GdbFixture, AWrongAnswerOnTheLinkIsAnErrorReplyAndIsLogged) {
  // The 6th write of the read command is the sync check 01 -> 12.
  sim.card.faults().wrong_answer_at = 5;
  EXPECT_EQ(Ask("m80100000,4"), "E05");
  // ASSERT and not EXPECT, because the next line reads log[0], which must exist.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "link: *** Error! ($12) - ($ff) ***");
  EXPECT_EQ(TakeCodes(), (Codes{kCmdRead, kCmdResume})) << "the command runs to its end";
  // The fault is not taken back before this read, so a good answer shows that one failed request
  // does not spoil the next.
  EXPECT_EQ(Ask("m80100000,4"), GdbToHex(Ram(0x80100000), 4));
}

TEST_F(GdbFixture, AConsoleThatNeverAnswersFailsTheRequestAndTheSessionGoesOn) {
  sim.card.faults().never_ready = true;
  EXPECT_EQ(Ask("m80100000,4"), "E05");
  EXPECT_EQ(Ask("M80100000,1:00"), "E05");
  EXPECT_EQ(Ask("g"), "E05");
  // A failed request still has to end, or a later clean-up would take it as unfinished and act on
  // the console.
  EXPECT_FALSE(target.in_request());
  // One message for each failed request.
  EXPECT_EQ(log.size(), 3u);
  EXPECT_NE(log[0].find("does not answer"), std::string::npos);
  // Failures do not turn the link's resume off, so later requests go on letting the console run.
  EXPECT_EQ(link.resume(), 1);
  sim.card.faults().never_ready = false;
  EXPECT_EQ(Ask("?"), "S05");
  EXPECT_EQ(session.state(), GdbSession::State::kOpen);
}

TEST(GdbLeaveConsole, ASignalInARequestResumesOnlyWhatTheRequestHalted) {
  // The two rounds differ only in whether the console was already stopped before the request came.
  for (bool stopped : {false, true}) {
    FakeClock clock;
    Simulator sim(clock);
    TracePort trace(sim.card);
    trace.SetRecording(true);
    Link link(trace);
    link.SetResume(stopped ? 0 : 1);
    GdbLinkLog messages{[](const std::string&) {}};
    // A signal during a wait for the card ends the wait.
    messages.SetBusyWatch([](uint64_t) { throw ExitRequest{130}; });
    link.SetObserver(&messages);
    GdbTarget target(link, messages);
    // A busy poll makes the read wait for the card, and the watch that runs during a wait throws.
    sim.card.faults().busy_polls = 1;
    uint8_t buf[4];
    uint32_t got = 0;
    EXPECT_THROW(target.ReadMemory(0x80100000, 4, buf, &got, nullptr), ExitRequest);
    // The exception passes through ReadMemory without closing the request. That open mark tells
    // LeaveConsole that there is something to undo.
    EXPECT_TRUE(target.in_request());
    // The card must be ready again first: LeaveConsole talks to it as well, and another wait would
    // throw again.
    sim.card.faults().busy_polls = 0;
    trace.Clear();
    target.LeaveConsole();
    // A console that ran before the request gets the resume which the request could no longer
    // send. One that was stopped before gets no command at all.
    EXPECT_EQ(CommandCodes(trace.Written(0x310)),
              stopped ? Codes{} : Codes{kCmdResume}) << stopped;
    EXPECT_FALSE(target.in_request());
    EXPECT_EQ(link.resume(), stopped ? 0 : 1);
  }
}

TEST(GdbServedBytes, TheConsoleMemoryMap) {
  // `want` is how many bytes can be served from addr on, up to the end of its region: 16 bytes at
  // 801fffff give 1, and 8 at a01ffffc give 4. It is 0 outside the regions and for a write to the
  // ROM. The scratchpad has no mirror at bf800000.
  struct Case {
    uint32_t addr, len;
    bool write;
    uint32_t want;
  } cases[] = {
      {0x80000000, 16, false, 16}, {0x801FFFFF, 16, false, 1},  {0x80200000, 1, false, 0},
      {0x00000000, 4, true, 4},    {0xA01FFFFC, 8, true, 4},    {0x7FFFFFFF, 4, false, 0},
      {0x1F800000, 2048, true, 1024}, {0x9F8003FF, 2, false, 1}, {0xBF800000, 1, false, 0},
      {0x1F801000, 4, false, 0},   {0x1F801810, 4, true, 0},    {0xBFC00000, 4, false, 4},
      {0xBFC00000, 4, true, 0},    {0x9FC7FFFF, 4, false, 1},   {0x1FC80000, 1, false, 0},
      {0xFFFFFFFF, 1, false, 0},   {0x80100000, 0, false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ServedBytes(c.addr, c.len, c.write), c.want)
        << std::hex << c.addr << " " << c.len << " " << c.write;
  }
}


// The reply and the console output (O packets, decoded) that came before it.
struct Answer {
  std::string console;
  std::string reply;
};

// Splits one answer: an ack at most, then any number of O packets, then the reply. It steps over a
// single leading "+", so the output of several packets has to be cut down to the last answer
// first.
Answer Split(const std::string& out) {
  Answer a;
  size_t at = out.rfind('+', 0) == 0 ? 1 : 0;
  while (at < out.size()) {
    EXPECT_EQ(out[at], '$') << out;
    // The first '#' ends the packet, because a '#' inside the contents travels escaped.
    const size_t end = out.find('#', at);
    // Two checksum digits must follow the '#'. Without them the packet is incomplete and the loop
    // could not step on.
    if (end == std::string::npos || end + 3 > out.size()) {
      ADD_FAILURE() << out;
      break;
    }
    std::string payload;
    EXPECT_TRUE(GdbUnpack(out.substr(at + 1, end - at - 1), &payload)) << out;
    at = end + 3;
    // "OK" starts with an O too, so a packet counts as console output only if another one follows
    // it; the last is always the reply.
    if (at < out.size() && payload.size() > 1 && payload[0] == 'O') {
      // Two hex digits make one byte: "O68690a" has six after the O and gives the three bytes "hi"
      // and a new line.
      std::string text((payload.size() - 1) / 2, '\0');
      EXPECT_TRUE(GdbFromHex(payload.substr(1), reinterpret_cast<uint8_t*>(text.data()),
                             static_cast<uint32_t>(text.size())));
      a.console += text;
    } else {
      a.reply = payload;
    }
  }
  return a;
}

std::string Hex(const std::string& text) {
  return GdbToHex(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
}

TEST_F(GdbFixture, LldbLearnsTheTargetFromHostAndProcessInfo) {
  const std::string triple = "triple:" + Hex("mipsel-unknown-unknown") + ";";
  for (const char* q : {"qHostInfo", "qProcessInfo"}) {
    const std::string r = Ask(q);
    EXPECT_NE(r.find(triple), std::string::npos) << q << ": " << r;
    EXPECT_NE(r.find("endian:little;"), std::string::npos) << r;
    EXPECT_NE(r.find("ptrsize:4;"), std::string::npos) << r;
  }
  // Finding the text at position 0 means that the reply starts with it.
  EXPECT_EQ(Ask("qProcessInfo").rfind("pid:1;", 0), 0u);
  EXPECT_TRUE(TakeCodes().empty());
}

TEST_F(GdbFixture, QSupportedWithOrWithoutFeaturesAndWithoutTheDescription) {
  const std::string with = Ask("qSupported:xmlRegisters=i386,arm,mips;multiprocess+");
  // The reply does not depend on what the client says it can do, so a client that sends no feature
  // list still learns of both qXfer objects.
  EXPECT_EQ(Ask("qSupported"), with) << "IDA sends no features";
  EXPECT_NE(with.find("qXfer:features:read+"), std::string::npos);
  EXPECT_NE(with.find("qXfer:memory-map:read+"), std::string::npos);
  GdbSessionOptions options;
  options.target_xml = false;
  // It shares the fixture's target and differs from `session` in this one option.
  GdbSession bare(target, options);
  auto ask = [&bare](const std::string& p) {
    std::string out;
    const std::string f = GdbFrame(p);
    bare.Receive(f.data(), f.size(), &out);
    return Split(out).reply;
  };
  const std::string without = ask("qSupported");
  EXPECT_EQ(without.find("qXfer:features"), std::string::npos) << without;
  EXPECT_NE(without.find("PacketSize="), std::string::npos) << without;
  EXPECT_NE(without.find("qXfer:memory-map:read+"), std::string::npos) << without;
  // The empty reply means not supported, as for an unknown packet. An unknown annex of a supported
  // object gives E00 instead.
  EXPECT_EQ(ask("qXfer:features:read:target.xml:0,200"), "") << "not supported";
  EXPECT_EQ(ask("qXfer:memory-map:read::0,40").substr(0, 1), "m");
}

TEST_F(GdbFixture, TheMemoryMapIsTheServedRegionsWithTheRomReadOnly) {
  // The annex of the memory map is empty, so the prefix ends in a colon and ReadXfer adds another:
  // the first request is "qXfer:memory-map:read::0,96".
  const std::string got = ReadXfer("qXfer:memory-map:read:", 150);
  EXPECT_EQ(got, GdbMemoryMapXml());
  EXPECT_EQ(Ask("qXfer:memory-map:read:other:0,10"), "E00");
  const std::regex entry("<memory type=\"(ram|rom)\" start=\"0x([0-9a-f]+)\" length=\"0x([0-9a-f]+)\"/>");
  struct Want {
    // 64 bits, because gdb may use the sign-extended form of an address and the map lists those
    // starts as separate entries.
    uint64_t start;
    uint32_t length;
    bool ram;
  };
  std::vector<Want> seen;
  for (auto it = std::sregex_iterator(got.begin(), got.end(), entry); it != std::sregex_iterator(); ++it) {
    seen.push_back({std::stoull((*it)[2], nullptr, 16), static_cast<uint32_t>(std::stoul((*it)[3], nullptr, 16)),
                    (*it)[1] == "ram"});
  }
  const std::vector<std::pair<uint64_t, bool>> expected = {
      {0x00000000, true},          {0x80000000, true},          {0xA0000000, true},
      {0x1F800000, true},          {0x9F800000, true},          {0x1FC00000, false},
      {0x9FC00000, false},         {0xBFC00000, false},         {0xFFFFFFFF80000000, true},
      {0xFFFFFFFFA0000000, true},  {0xFFFFFFFF9F800000, true},  {0xFFFFFFFF9FC00000, false},
      {0xFFFFFFFFBFC00000, false},
  };
  // The same number of entries, and each expected start found among them, together mean that the
  // map has no others. The order of the entries does not matter.
  ASSERT_EQ(seen.size(), expected.size()) << got;
  for (const auto& [start, ram] : expected) {
    const auto it = std::find_if(seen.begin(), seen.end(), [&](const Want& w) { return w.start == start; });
    ASSERT_NE(it, seen.end()) << std::hex << start;
    EXPECT_EQ(it->ram, ram) << std::hex << start;
    // Each entry is exactly a region the session serves, and no more.
    const auto addr = static_cast<uint32_t>(start);
    EXPECT_EQ(ServedBytes(addr, it->length, false), it->length) << std::hex << start;
    // A ram entry must take writes over its whole length, while a rom entry must refuse them from
    // its first byte.
    EXPECT_EQ(ServedBytes(addr, it->length, true), ram ? it->length : 0u) << std::hex << start;
    // The first byte after an entry must not be served, or the entry would be too short. For the
    // RAM at 80000000 that byte is 80200000.
    EXPECT_EQ(ServedBytes(addr + it->length, 1, false), 0u) << std::hex << start;
  }
}

TEST_F(GdbFixture, LldbAsksForTheRegionOfAnAddress) {
  // A gap reaches from one region's end to the next one's start: 1f801000 lies between 1f800400
  // and 1fc00000, hence the size 3ffc00. The last gap runs to the top of the 32-bit space:
  // 100000000 less bfc80000 is 40380000. Gaps carry no permissions field.
  struct Case {
    const char* addr;
    const char* reply;
  } cases[] = {
      {"80100000", "start:80000000;size:200000;permissions:rw;"},
      {"0", "start:0;size:200000;permissions:rw;"},
      {"1f8003ff", "start:1f800000;size:400;permissions:rw;"},
      {"bfc7ffff", "start:bfc00000;size:80000;permissions:r;"},
      {"ffffffff80100000", "start:80000000;size:200000;permissions:rw;"},
      // Gaps: from the end of the region below to the start of the next.
      {"1f801000", "start:1f800400;size:3ffc00;"},
      {"200000", "start:200000;size:1f600000;"},
      {"c0000000", "start:bfc80000;size:40380000;"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ask(std::string("qMemoryRegionInfo:") + c.addr), c.reply) << c.addr;
  }
  EXPECT_EQ(Ask("qMemoryRegionInfo:"), "E01");
  EXPECT_EQ(Ask("qMemoryRegionInfo:80x"), "E01");
  EXPECT_TRUE(TakeCodes().empty());
}

TEST_F(GdbFixture, MonitorCommandsAnswerAsConsoleOutput) {
  // The rows run in order on one session, so each starts from the state the row before it left.
  // That is why status ends in a resume the first time and not after freeze, and why reset halts
  // the console again or lets it run.
  struct Case {
    const char* line;
    Codes codes;          // on the link
    const char* says;     // in the console output
    bool running_after;
  } cases[] = {
      {"status", {kCmdStatus, kCmdResume}, "status ", true},
      {"freeze", {kCmdStatus}, "halted", false},
      {"status", {kCmdStatus}, "is halted", false},
      {"reset", {kCmdReset, kCmdStatus}, "reset and is halted", false},
      {"resume", {kCmdResume}, "runs", true},
      {"reset", {kCmdReset, kCmdResume}, "reset and runs", true},
      {"help", {}, "freeze", true},
      {"", {}, "monitor commands", true},
      {"lock", {}, "no monitor command \"lock\"", true},
      {"freeze now", {}, "takes nothing after it", true},
  };
  for (const Case& c : cases) {
    const Answer a = Split(Feed(GdbFrame("qRcmd," + Hex(c.line))));
    EXPECT_EQ(a.reply, "OK") << c.line;
    EXPECT_NE(a.console.find(c.says), std::string::npos) << c.line << ": " << a.console;
    // The text ends with a new line, so that whatever the debugger prints next starts on a line of
    // its own.
    EXPECT_EQ(a.console.back(), '\n') << c.line;
    EXPECT_EQ(TakeCodes(), c.codes) << c.line;
    EXPECT_EQ(sim.console.Running(), c.running_after) << c.line;
  }
  EXPECT_EQ(Split(Feed(GdbFrame("qRcmd,7"))).reply, "E01") << "odd hex";
  // Frozen by the monitor: the client is taken to have stopped the console.
  Feed(GdbFrame("qRcmd," + Hex("freeze")));
  // The session keeps this for a client that goes away: a console it froze can then be let run.
  EXPECT_TRUE(session.stopped_console());
  Feed(GdbFrame("qRcmd," + Hex("resume")));
  EXPECT_FALSE(session.stopped_console());
  EXPECT_EQ(session.state(), GdbSession::State::kOpen);
}

// A monitor command whose request the console did not answer: still OK,
// its console output the reason, and the console taken as stopped or not
// as the command asked.
TEST_F(GdbFixture, AMonitorCommandOnADeadLinkSaysWhy) {
  // The order matters here too: reset keeps whatever the command before it asked for, so it is
  // stopped after freeze and running after resume, although no command reached the console.
  const struct {
    const char* line;
    bool stopped_after;
  } cases[] = {{"status", false}, {"freeze", true}, {"reset", true}, {"resume", false}, {"reset", false}};
  for (const auto& c : cases) {
    sim.card.faults().never_ready = true;
    const Answer a = Split(Feed(GdbFrame("qRcmd," + Hex(c.line))));
    EXPECT_EQ(a.reply, "OK") << c.line;
    EXPECT_EQ(a.console, "memkite: the link failed: the console did not answer right\n") << c.line;
    EXPECT_EQ(session.stopped_console(), c.stopped_after) << c.line;
    EXPECT_EQ(session.state(), GdbSession::State::kOpen) << c.line;
  }
  sim.card.faults().never_ready = false;
  // Once the console answers again, the same session's resume works without anything being reset.
  EXPECT_EQ(Split(Feed(GdbFrame("qRcmd," + Hex("resume")))).console, "the console runs\n");
}

// A detach ends the debugging: what the log hears of it goes out as console
// output before the reply, a failure (its reason) apart from a note.
TEST_F(GdbFixture, ADetachSaysWhatFinishingTheDebuggingLeft) {
  constexpr uint32_t kCode = 0x80010000;
  const std::string no_hook =
      "no hook is set, so the instruction cache is not flushed: the change takes effect when the "
      "game's code evicts that cache line (`hook ADDR` names the function pointer the game calls)\n";
  // A row sets what goes wrong before the detach and the whole text the client must then see.
  const struct {
    const char* name;
    bool stays_in_stub;  // the game is inside the stub: it stays in RAM
    bool dead_link;      // the console stops answering before the detach
    std::string console;
  } cases[] = {
      {"all put back", false, false, "memkite: " + no_hook},
      {"the stub stays", true, false,
       "memkite: " + no_hook + "the game did not leave the stub in time: it stays in RAM at 80005000\n"},
      {"the link fails", false, true, "memkite: the link failed: the console did not answer right\n"},
  };
  for (const auto& c : cases) {
    GdbTargetMemory memory(target);
    Debugger debugger(memory, clock);
    // The debugger's pause moves the fake clock instead of sleeping, so its wait for the game to
    // leave the stub runs out at once.
    debugger.SetPause([this] { clock.Advance(1'000'000); });
    GdbSessionOptions options;
    options.breakpoints = true;
    options.debugger = &debugger;
    GdbSession detaching(target, options);
    // Zeros for the stub, straight code to plant the breakpoint's jump in.
    std::memset(sim.console.ram() + (stub::kDefaultPlace & 0x1FFFFF), 0, 6216);
    // Plain additions, so no branch or delay slot lies among the instructions that the
    // breakpoint's jump replaces. They are written anew for each case, because the case before may
    // have left its changes in RAM.
    for (uint32_t i = 0; i < 8; ++i) {
      const uint32_t addiu = 0x24420001;
      std::memcpy(sim.console.ram() + (kCode & 0x1FFFFF) + 4 * i, &addiu, 4);
    }
    std::string note, error;
    // The breakpoint is set while the link still works, so that the detach has something to put
    // back.
    ASSERT_TRUE(debugger.Break(kCode, &note, &error)) << c.name << ": " << error;
    if (c.stays_in_stub) {
      const uint32_t one = 1;
      // The word at kInside says that the game is in the stub. No game runs here to clear it, so
      // the detach finds it set until its time is up.
      std::memcpy(sim.console.ram() + ((stub::kDefaultPlace + stub::kInside) & 0x1FFFFF), &one, 4);
    }
    sim.card.faults().never_ready = c.dead_link;
    std::string out;
    const std::string d = GdbFrame("D");
    detaching.Receive(d.data(), d.size(), &out);
    const Answer a = Split(out);
    // The detach is answered with OK even when the clean-up failed. The reason is only told as
    // console output, and the session ends either way.
    EXPECT_EQ(a.reply, "OK") << c.name;
    EXPECT_EQ(a.console, c.console) << c.name;
    EXPECT_EQ(detaching.state(), GdbSession::State::kDetached) << c.name;
    sim.card.faults().never_ready = false;
  }
}

TEST_F(GdbFixture, MonitorCommandsBeyondTheSessionsOwnGoToTheServer) {
  std::vector<std::string> asked;
  GdbSessionOptions options;
  // The callback gets the whole line with its arguments. Returning false leaves it to the session
  // to tell the client that there is no such command.
  options.monitor = [&asked](const std::string& line, std::string* text) {
    asked.push_back(line);
    if (line.rfind("lock", 0) != 0) return false;
    *text = "lock done\n";
    return true;
  };
  GdbSession s(target, options);
  auto ask = [&s](const std::string& line) {
    std::string out;
    const std::string f = GdbFrame("qRcmd," + Hex(line));
    s.Receive(f.data(), f.size(), &out);
    return Split(out);
  };
  Answer a = ask("lock 80100028 u16 300");
  EXPECT_EQ(a.console, "lock done\n");
  EXPECT_EQ(a.reply, "OK");
  a = ask("bogus 1");
  // The refusal is the session's own text, given after the callback turned the line down.
  EXPECT_NE(a.console.find("takes nothing after it"), std::string::npos) << a.console;
  a = ask("status");
  EXPECT_NE(a.console.find("status "), std::string::npos) << "the session's own command";
  a = ask("help");
  EXPECT_NE(a.console.find("lock ADDR TYPE VALUE"), std::string::npos) << a.console;
  EXPECT_NE(a.console.find("not from the debugger"), std::string::npos) << "the file commands' refusal";
  // Neither status nor help is in the list, so the session answers its own commands without asking
  // the callback.
  EXPECT_EQ(asked, (std::vector<std::string>{"lock 80100028 u16 300", "bogus 1"}));
}

// The refusal names only what is set: a step (s, or gdb's own breakpoint
// just after the pc it read) is "cannot step", never "delete breakpoints".
TEST_F(GdbFixture, BreakpointsAndSteppingAreRefusedWithTheReason) {
  char after_pc[32];
  // Four bytes after the pc is the next instruction, where gdb puts its breakpoint for a step.
  std::snprintf(after_pc, sizeof after_pc, "Z0,%x,4", sim.console.Status() + 4);
  const std::string cannot_step =
      "memkite: this target cannot step: the link can only halt the console and let it run.\n";
  const std::string base =
      "memkite: this target has no breakpoints, watchpoints or stepping: the link can only halt "
      "the console and let it run. ";
  // The packets in `before` decide the wording. A Z0 at pc + 4 is named as a step only after a g
  // has told the client the pc; the same packet without the g is an ordinary breakpoint. With a
  // watchpoint set as well, only the watchpoint is named.
  struct Case {
    std::vector<std::string> before;  // packets first
    std::string resume;
    std::string reason;
  } cases[] = {
      {{"Z0,80100000,4"}, "c", base + "Delete breakpoints to continue.\n"},
      {{"Z1,80100000,4"}, "c", base + "Delete breakpoints to continue.\n"},
      {{"Z2,80100010,4"}, "c", base + "Delete watchpoints to continue.\n"},
      {{"Z4,80100010,4", "Z0,80010000,4", "z0,80010000,4"}, "c", base + "Delete watchpoints to continue.\n"},
      {{"Z2,80100010,4", "Z0,80100000,4"}, "c", kGdbNoBreakpoints},
      {{"g", after_pc}, "c", cannot_step},
      {{after_pc}, "c", base + "Delete breakpoints to continue.\n"},  // no pc read: a breakpoint
      {{"g", after_pc, "Z2,80100010,4"}, "c", base + "Delete watchpoints to continue.\n"},
      {{}, "s", cannot_step},
      {{}, "s80010000", cannot_step},
  };
  for (const Case& c : cases) {
    // Each case needs a new session, since noted breakpoints and the pc that was read stay with
    // the session.
    GdbSession s(target);
    std::string out;
    for (const std::string& p : c.before) {
      // Cleared for each packet, so that the comparison below sees this packet's answer alone.
      out.clear();
      const std::string f = GdbFrame(p);
      s.Receive(f.data(), f.size(), &out);
      if (p[0] == 'Z' || p[0] == 'z') {
        EXPECT_EQ(out, "+" + GdbFrame("OK")) << p;
      }
    }
    // The g of some cases has used the link, so the trace is cleared before the refusal is checked
    // to send nothing.
    trace.Clear();
    out.clear();
    const std::string f = GdbFrame(c.resume);
    s.Receive(f.data(), f.size(), &out);
    const Answer a = Split(out);
    EXPECT_EQ(a.console, c.reason) << c.resume << " after " << c.before.size() << " packets";
    EXPECT_EQ(a.reply, "E01") << c.resume;
    // A refused c must not leave the session as running, or it would wait for an interrupt while
    // the client takes the target as stopped.
    EXPECT_FALSE(s.running());
    EXPECT_TRUE(TakeCodes().empty()) << "the console is left as it was";
  }
  // With every breakpoint taken away, c lets the console run.
  GdbSession s(target);
  std::string out;
  const std::string set = GdbFrame("Z0,80100000,4") + GdbFrame("z0,80100000,4") + GdbFrame("c");
  s.Receive(set.data(), set.size(), &out);
  // Three acks but two replies: the c is answered only when the console stops.
  EXPECT_EQ(out, "+" + GdbFrame("OK") + "+" + GdbFrame("OK") + "+");
  EXPECT_TRUE(s.running());
  // LLDB takes an error reply to c as the connection lost: after its
  // qHostInfo the refusal is a stop that gives the reason.
  GdbSession lldb(target);
  out.clear();
  const std::string l = GdbFrame("qHostInfo") + GdbFrame("Z0,80100000,4") + GdbFrame("c");
  lldb.Receive(l.data(), l.size(), &out);
  // `out` holds the answers to three packets. The last "+$O" is where the refusal starts, and from
  // there Split meets the single ack it can step over.
  const Answer a = Split(out.substr(out.rfind("+$O")));
  std::string reason = GdbNoResumeReason(true, false);
  EXPECT_EQ(a.console, reason);
  // The console text ends with a new line and the description in the stop reply does not, so it is
  // taken off before the comparison.
  reason.pop_back();
  EXPECT_EQ(a.reply, "T05thread:1;description:" + Hex(reason) + ";");
}

TEST_F(GdbFixture, TheClientStoppedTheConsoleFromInterruptUntilContinueOrDetach) {
  EXPECT_FALSE(session.stopped_console());
  Feed(GdbFrame("c"));
  // Letting the console run does not count as having stopped it; only the interrupt below sets the
  // mark.
  EXPECT_FALSE(session.stopped_console());
  Feed("\x03");
  EXPECT_TRUE(session.stopped_console());
  Feed(GdbFrame("c"));
  EXPECT_FALSE(session.stopped_console());
  Feed("\x03");
  // The detach clears the mark along with resuming the console, so whoever cleans up after the
  // client finds nothing left to resume.
  Ask("D");
  EXPECT_FALSE(session.stopped_console());
}

}  // namespace
}  // namespace memkite
