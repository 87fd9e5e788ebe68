// SPDX-License-Identifier: MIT
#include "platform/sim/sim_console.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace memkite {
namespace {

// Moves a fake clock by hand and checks what the simulated console then shows through byte reads,
// the status word and copies of RAM. The console does its work lazily: a read first runs the demo
// frames that have fallen due, so each test advances the clock and then looks. Halting, resetting,
// switching the demo off and loading an image change how much of that time counts or whether
// frames run at all. The image tests add temporary files on top of the same fixture.
constexpr uint64_t kFrameMicros = 1000000 / 60 + 1;  // a little over one frame

// Puts the word together low byte first, as the demo stores it. The four reads belong to one frame
// because the clock does not move between them.
uint32_t Get32(SimConsole& c, uint32_t addr) {
  return static_cast<uint32_t>(c.ReadByte(addr)) | static_cast<uint32_t>(c.ReadByte(addr + 1)) << 8 |
         static_cast<uint32_t>(c.ReadByte(addr + 2)) << 16 |
         static_cast<uint32_t>(c.ReadByte(addr + 3)) << 24;
}
uint16_t Get16(SimConsole& c, uint32_t addr) {
  return static_cast<uint16_t>(c.ReadByte(addr) | c.ReadByte(addr + 1) << 8);
}
std::string Text(SimConsole& c, uint32_t addr, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>(c.ReadByte(addr + static_cast<uint32_t>(i)));
  return s;
}
// Copies RAM but not the scratchpad. Each ram() call catches up with the clock first; both return
// the same buffer, so the two pointers form a valid range.
std::vector<uint8_t> Snapshot(SimConsole& c) {
  return std::vector<uint8_t>(c.ram(), c.ram() + SimConsole::kRamSize);
}

// The clock must be declared before the console, which takes a reference to it and reads it in its
// constructor.
class ConsoleTest : public ::testing::Test {
 protected:
  FakeClock clock;
  SimConsole console{clock};
};

// Each mapped region: a byte written at one address must show at all its
// aliases; the ROM and unmapped addresses keep what they read.
TEST_F(ConsoleTest, MemoryMapAndMirrors) {
  struct Case {
    const char* name;
    uint32_t addr;
    std::vector<uint32_t> aliases;  // where the same byte shows
    bool writable;
  };
  const Case cases[] = {
      {"RAM cached", 0x80012340u, {0x00012340u, 0xA0012340u, 0x80212340u, 0x80612340u, 0xA0412340u}, true},
      {"RAM user", 0x001FFFFFu, {0x801FFFFFu, 0xA07FFFFFu, 0x003FFFFFu}, true},
      {"RAM uncached", 0xA0000000u, {0x80000000u, 0x00600000u}, true},
      {"scratchpad", 0x1F800000u, {0x9F800000u}, true},
      {"scratchpad end", 0x9F8003FFu, {0x1F8003FFu}, true},
      {"ROM", 0xBFC00000u, {0x1FC00000u, 0x9FC00000u}, false},
      {"ROM end", 0xBFC7FFFFu, {0x1FC7FFFFu, 0x9FC7FFFFu}, false},
      {"past the RAM mirrors", 0x80800000u, {}, false},
      {"past the scratchpad", 0x1F800400u, {}, false},
      {"scratchpad uncached", 0xBF800000u, {}, false},
      {"past the ROM", 0x1FC80000u, {}, false},
      {"I/O area", 0x1F801000u, {}, false},
      {"user segment above physical", 0x20000000u, {}, false},
      {"kernel segment 2", 0xC0000000u, {}, false},
      {"top", 0xFFFFFFFFu, {}, false},
  };
  console.SetDemo(false);
  for (const Case& c : cases) {
    uint8_t before = console.ReadByte(c.addr);
    // Flipping bits of the old value guarantees a different one, so a write that is wrongly
    // ignored, or wrongly taken by ROM, cannot pass unnoticed. At an unmapped address 00 becomes
    // A5, and the read must still give 00.
    uint8_t value = static_cast<uint8_t>(before ^ 0xA5);
    console.WriteByte(c.addr, value);
    uint8_t expect = c.writable ? value : before;
    EXPECT_EQ(console.ReadByte(c.addr), expect) << c.name;
    for (uint32_t a : c.aliases) EXPECT_EQ(console.ReadByte(a), expect) << c.name << " at " << std::hex << a;
    // The ROM cases list aliases, so this picks out just the unmapped ones.
    if (c.aliases.empty() && !c.writable) {
      EXPECT_EQ(before, 0) << c.name << ": unmapped reads 0";
    }
  }
  // The scratchpad is its own memory, not RAM.
  console.WriteByte(0x1F800010u, 1);
  // Both addresses have offset 0x10 in their area. Were the scratchpad folded into RAM, this write
  // would replace the 1 with 2.
  console.WriteByte(0x80000010u, 2);
  EXPECT_EQ(console.ReadByte(0x1F800010u), 1);
}

TEST_F(ConsoleTest, RomHoldsGeneratedContent) {
  const std::string text = "MEMKITE SIMULATED ROM";
  EXPECT_EQ(Text(console, 0xBFC00000u, text.size()), text);
  EXPECT_EQ(Text(console, 0x9FC10000u, text.size()), text);
  EXPECT_EQ(Text(console, 0x1FC70000u, text.size()), text);
  int nonzero = 0;
  // The multiplier in the ROM pattern is odd, so the low byte of the product takes each of the 256
  // values once in this range, and the XOR with 1 keeps them distinct. Exactly one byte is
  // therefore zero and the count is 255.
  for (uint32_t a = 0xBFC00100u; a < 0xBFC00200u; ++a) nonzero += console.ReadByte(a) != 0;
  EXPECT_GT(nonzero, 200);
}

TEST_F(ConsoleTest, DemoTextsStandAtTheirAddresses) {
  struct Case {
    uint32_t addr;
    const char* text;
  };
  const Case cases[] = {
      {0x80100000u, "MEMKITE DEMO"}, {0x80100020u, "PLAYER 1"},    {0x80040000u, "HELLO WORLD"},
      {0x80080000u, "Hello World"},  {0x801FFFF0u, "THE END"},     {0x80180000u, "TIME 00:00:00"},
      {0x80100030u, "GET READY!      "},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(console, c.addr, std::strlen(c.text)), c.text) << c.text;
  const uint8_t patterns[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x12, 0x00, 0x34, 0x12, 0xFF, 0x34};
  for (uint32_t i = 0; i < sizeof patterns; ++i) EXPECT_EQ(console.ReadByte(0x800C0000u + i), patterns[i]);
  for (uint32_t i = 0; i < 256; ++i) EXPECT_EQ(console.ReadByte(0x80100040u + i), i);
}

TEST_F(ConsoleTest, DemoRunsWithTheClock) {
  EXPECT_EQ(Get32(console, 0x80100010u), 0u);
  clock.Advance(1000000);  // one second: 60 frames
  EXPECT_EQ(Get32(console, 0x80100010u), 60u);
  EXPECT_EQ(Get32(console, 0x80100014u), 40u) << "10 points every 15th frame";
  EXPECT_EQ(Get16(console, 0x80100018u), 100 + 2 * 60);
  EXPECT_EQ(Get16(console, 0x8010001Au), 60 + 60);
  EXPECT_EQ(Get16(console, 0x80100028u), 299);
  EXPECT_EQ(console.ReadByte(0x8010002Au), 0);
  EXPECT_EQ(Text(console, 0x80180000u, 13), "TIME 00:00:01");
  EXPECT_EQ(Get32(console, 0x1F800000u), 60u) << "scratchpad copy";
  clock.Advance(4 * 1000000);  // 5 s in all: the next message
  EXPECT_EQ(Text(console, 0x80100030u, 16), "GO GO GO!       ");
  EXPECT_EQ(Get32(console, 0x80100010u), 300u);
}

TEST_F(ConsoleTest, PositionTurnsAtTheEdgesAndTimerRaisesTheLevel) {
  // 300.001 s times 60 gives 18000 whole frames; the extra millisecond keeps the due count off the
  // exact boundary. This stays below the catch-up limit of 36000 frames, so none are skipped.
  clock.Advance(300ull * 1000000 + 1000);  // five minutes: the timer runs out once
  EXPECT_EQ(console.ReadByte(0x8010001Fu), 2) << "level";
  EXPECT_EQ(Get16(console, 0x80100028u), 300) << "timer starts again";
  for (int i = 0; i < 400; ++i) {
    clock.Advance(kFrameMicros);
    EXPECT_LE(Get16(console, 0x80100018u), 304);
    EXPECT_LE(Get16(console, 0x8010001Au), 224);
  }
  // The 400 steps add 6.6668 s, for 18400 frames in all; 18400 / 60 is 306 whole seconds, or 5:06.
  EXPECT_EQ(Text(console, 0x80180000u, 13), "TIME 00:05:06");
}

TEST_F(ConsoleTest, ValuesWrittenWhileRunningAreTakenUp) {
  console.WriteByte(0x80100014u, 0xE8);  // score = 1000
  console.WriteByte(0x80100015u, 0x03);
  // 15 steps make 250005 us, and 250005 * 60 / 1000000 rounds down to 15. With 16666 us a step it
  // would come to 14, and the frame that adds the 10 points would not have run.
  clock.Advance(15 * kFrameMicros);
  EXPECT_EQ(Get32(console, 0x80100014u), 1010u);
}

TEST_F(ConsoleTest, HaltedConsoleStandsStillAndResumesWithoutCatchingUp) {
  clock.Advance(1000000);
  console.Halt();
  std::vector<uint8_t> frozen = Snapshot(console);
  uint32_t word = console.Status();
  clock.Advance(3600ull * 1000000);
  EXPECT_EQ(Snapshot(console), frozen);
  EXPECT_EQ(console.Status(), word);
  EXPECT_FALSE(console.Running());
  console.Halt();  // again: no effect
  console.Resume();
  EXPECT_TRUE(console.Running());
  EXPECT_EQ(Snapshot(console), frozen) << "no jump for the time halted";
  // Running time is now 1016667 us, which makes 61 frames due. Had the halted hour counted, far
  // more would have run.
  clock.Advance(kFrameMicros);
  EXPECT_EQ(Get32(console, 0x80100010u), 61u);
  console.Resume();  // again: no effect
  EXPECT_EQ(Get32(console, 0x80100010u), 61u);
}

TEST_F(ConsoleTest, StatusWordIsTheProgramCounter) {
  EXPECT_EQ(console.Status(), 0x80010000u);
  clock.Advance(1000);
  EXPECT_EQ(console.Status(), 0x80010004u);
  // With the first millisecond this makes 64, and 64 % 64 brings the word back to the start of the
  // loop.
  clock.Advance(63000);
  EXPECT_EQ(console.Status(), 0x80010000u) << "round the 64-word loop";
  console.Halt();
  clock.Advance(5000);
  EXPECT_EQ(console.Status(), 0x80010000u);
  console.Reset();
  EXPECT_TRUE(console.Running());
  EXPECT_EQ(console.Status(), 0xBFC00000u);
  clock.Advance(2000);
  EXPECT_EQ(console.Status(), 0xBFC00008u);
  // Running time reaches exactly 100000 us. The boot lasts while it is below that, so the loop
  // begins at this very moment, at its first word.
  clock.Advance(98000);
  EXPECT_EQ(console.Status(), 0x80010000u) << "booted";
}

TEST_F(ConsoleTest, ResetStartsTheDemoAfresh) {
  clock.Advance(10 * 1000000);
  console.WriteByte(0x80040000u, 'J');
  console.Halt();
  console.Reset();
  EXPECT_EQ(Get32(console, 0x80100010u), 0u);
  EXPECT_EQ(Text(console, 0x80040000u, 5), "HELLO");
  // The demo's schedule starts at 100000 us of running time, so no frame is due yet; the following
  // second then yields exactly 60.
  clock.Advance(100000);  // the boot: the game does not run yet
  EXPECT_EQ(Get32(console, 0x80100010u), 0u);
  clock.Advance(1000000);
  EXPECT_EQ(Get32(console, 0x80100010u), 60u);
}

TEST_F(ConsoleTest, DemoOffKeepsRam) {
  clock.Advance(1000000);
  console.SetDemo(false);
  std::vector<uint8_t> kept = Snapshot(console);
  clock.Advance(1000000);
  EXPECT_EQ(Snapshot(console), kept);
  console.Reset();
  EXPECT_EQ(Snapshot(console), kept) << "nothing to restart";
  // Switching on restarts the schedule at the present running time, in place of the end of the
  // boot that Reset had set. That is why one frame's time below is enough for frame 1, though the
  // console is still booting.
  console.SetDemo(true);
  EXPECT_EQ(Get32(console, 0x80100010u), 0u) << "laid out afresh";
  clock.Advance(kFrameMicros);
  EXPECT_EQ(Get32(console, 0x80100010u), 1u);
}

TEST_F(ConsoleTest, LongGapsAreSkippedNotReplayed) {
  // A day is 5184000 frames. Sync moves the schedule's base forward by the 5148000 beyond the
  // limit and runs the remaining 36000. The range allows one more, since moving the base rounds
  // down to whole microseconds.
  clock.Advance(24ull * 3600 * 1000000);  // a day
  uint32_t frames = Get32(console, 0x80100010u);
  EXPECT_GE(frames, SimConsole::kMaxCatchUpFrames);
  EXPECT_LE(frames, SimConsole::kMaxCatchUpFrames + 1);
  clock.Advance(1000000);
  EXPECT_EQ(Get32(console, 0x80100010u), frames + 60);
}

class RamImageTest : public ConsoleTest {
 protected:
  std::string Write(const std::vector<uint8_t>& bytes) {
    // mkstemp fills in the X's in place, so the name must be a writable array. The checks are
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    char name[] = "/tmp/memkite_ram_XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    if (!bytes.empty()) {
      EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    close(fd);
    files_.push_back(name);
    return name;
  }
  std::string Fifo() {
    // mkfifo fails on an existing name, so a unique temporary file lends its name with a suffix.
    // Both end up in files_ for removal.
    std::string name = Write({}) + ".fifo";
    EXPECT_EQ(mkfifo(name.c_str(), 0600), 0);
    files_.push_back(name);
    return name;
  }
  // Each test gets its own fixture, so this also clears up after a test that stopped early at an
  // ASSERT.
  ~RamImageTest() override {
    for (const std::string& f : files_) std::remove(f.c_str());
  }
  std::vector<std::string> files_;
};

TEST_F(RamImageTest, ShortImageIsZeroFilledAndStays) {
  std::string path = Write({0x11, 0x22, 0x33});
  std::string error;
  ASSERT_TRUE(console.LoadRamImage(path, &error)) << error;
  EXPECT_FALSE(console.demo());
  EXPECT_EQ(console.ReadByte(0x80000000u), 0x11);
  EXPECT_EQ(console.ReadByte(0x80000002u), 0x33);
  std::vector<uint8_t> expect(SimConsole::kRamSize, 0);
  expect[0] = 0x11, expect[1] = 0x22, expect[2] = 0x33;
  // Long enough for 3600 frames, had the demo been left on.
  clock.Advance(60ull * 1000000);
  EXPECT_EQ(Snapshot(console), expect) << "no demo runs over the image";
}

TEST_F(RamImageTest, FullImageLoads) {
  std::vector<uint8_t> full(SimConsole::kRamSize);
  // The shifted part changes every 2 KiB, so a block loaded at the wrong offset can show; i alone
  // would repeat every 256 bytes.
  for (size_t i = 0; i < full.size(); ++i) full[i] = static_cast<uint8_t>(i ^ (i >> 11));
  std::string error;
  ASSERT_TRUE(console.LoadRamImage(Write(full), &error)) << error;
  EXPECT_EQ(Snapshot(console), full);
}

TEST_F(RamImageTest, BadImagesChangeNothing) {
  struct Case {
    const char* name;
    std::string path;
    const char* mention;
  };
  // The first image exceeds the limit by a single byte. The directory opens without error for
  // reading, so it is the file type check that turns it away.
  const Case cases[] = {
      {"too large", Write(std::vector<uint8_t>(SimConsole::kRamSize + 1, 0x77)), "larger than 2 MiB"},
      {"missing", "/nonexistent/memkite.ram", "No such file"},
      {"directory", "/tmp", "not a regular file"},
      // Opening a FIFO nobody writes to would wait for a writer for good.
      {"FIFO with no writer", Fifo(), "not a regular file"},
      {"character device", "/dev/zero", "not a regular file"},
  };
  // The demo stays on throughout, yet the copies can be compared exactly because the clock stands
  // still.
  std::vector<uint8_t> before = Snapshot(console);
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(console.LoadRamImage(c.path, &error)) << c.name;
    EXPECT_NE(error.find(c.mention), std::string::npos) << c.name << ": " << error;
    EXPECT_NE(error.find(c.path), std::string::npos) << c.name << ": names the file";
    EXPECT_TRUE(console.demo()) << c.name;
    EXPECT_EQ(Snapshot(console), before) << c.name;
  }
}

}  // namespace
}  // namespace memkite
