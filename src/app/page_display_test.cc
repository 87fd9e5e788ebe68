// SPDX-License-Identifier: MIT
#include "app/page_display.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testing/screen_link_rig.h"

namespace memkite {
namespace {

// Runs DisplayRam against a simulated console: each test sets up RAM, makes the call and checks
// what came of it. That is the page in the caller's buffer, the text and colours on the screen,
// and in the first test also the bytes sent over the link. The fixture's two buffers are longer
// than a page, which leaves room to catch a read that runs on.
constexpr int32_t kAdr = static_cast<int32_t>(0x80100000);

// Column of the hex digits of page column c.
int HexCol(int c) { return 14 + 3 * c; }

class DisplayRamTest : public ::testing::Test, protected ScreenLinkRig {
 protected:
  DisplayRamTest() {
    screen.textbackground(kBlue);
    screen.clrscr();
  }
  uchar* Ram(uint32_t addr) { return sim.console.ram() + (addr - 0x80000000u); }
  size_t DataWrites() const { return trace.Written(0x0310).size(); }

  uchar buffer[kBufferSize] = {};
  uchar buffer2[kBufferSize] = {};
};

TEST_F(DisplayRamTest, ReadsThePageAndResumesWhenSet) {
  struct Case {
    const char* name;
    int resume;
    size_t writes;
    bool running_after;
  } cases[] = {
      {"resume 1: page read and resume command", 1, 349 + 6, true},
      {"resume 0: page read only", 0, 349, false},
  };
  for (const Case& c : cases) {
    // The pattern is cut to a byte: offset 0 holds 0x5A, offset 1 holds 0x5B, and offset 256 holds
    // 0x5A again.
    for (int k = 0; k < kPageSize; ++k) Ram(0x80100000u + static_cast<uint32_t>(k))[0] =
        static_cast<uchar>(k ^ 0x5A);
    Ram(0x80100000u + kPageSize)[0] = 0xEE;  // past the page: never read
    // Filled anew for each case, so that the first case's page cannot pass for the second's and a
    // write past the page shows.
    std::memset(buffer2, 0xCC, sizeof buffer2);
    link.SetResume(c.resume);
    trace.Clear();

    DisplayRam(link, screen, kAdr, buffer2, nullptr);

    EXPECT_EQ(DataWrites(), c.writes) << c.name;
    const std::vector<uint8_t> sent = trace.Written(0x0310);
    // Checked with ASSERT because sent[4] and the last six bytes below would lie outside a shorter
    // vector.
    ASSERT_GE(sent.size(), 349u) << c.name;
    // Four bytes go before the command code, as in the resume command below, so the code is at
    // index 4.
    EXPECT_EQ(sent[4], kCmdRead) << c.name;
    if (c.resume != 0) {
      EXPECT_EQ(std::vector<uint8_t>(sent.end() - 6, sent.end()),
                (std::vector<uint8_t>{0x00, 0x69, 0x69, 0x6E, kCmdResume, 0x00}))
          << c.name;
    }
    EXPECT_EQ(sim.console.Running(), c.running_after) << c.name;
    for (int k = 0; k < kPageSize; ++k)
      ASSERT_EQ(buffer2[k], static_cast<uchar>(k ^ 0x5A)) << c.name << " byte " << k;
    for (int k = kPageSize; k < kBufferSize; ++k)
      ASSERT_EQ(buffer2[k], 0xCC) << c.name << " byte " << k << " written past the page";
    EXPECT_EQ(screen.Text(3, 4, 14), "$80100000: 5a ") << c.name;
    EXPECT_EQ(screen.RowText(1), std::string(80, ' ')) << c.name << ": a link message";
    EXPECT_EQ(screen.wherey(), 24) << c.name;
  }
}

TEST_F(DisplayRamTest, ComparesTheFreshReadWithTheGrab) {
  for (int k = 0; k < kPageSize; ++k) buffer2[k] = 0x40;  // the grab
  // Against the grab's 0x40, a fresh 0x41 must show red, 0x3F green and an equal byte light grey.
  Ram(0x80100000u)[0] = 0x41;   // rose
  Ram(0x80100001u)[0] = 0x3F;   // fell
  Ram(0x80100002u)[0] = 0x40;   // same
  for (int k = 3; k < kPageSize; ++k) Ram(0x80100000u + static_cast<uint32_t>(k))[0] = 0x40;

  DisplayRam(link, screen, kAdr, buffer, buffer2);

  EXPECT_EQ(screen.at(HexCol(0), 4).fg, kRed);
  EXPECT_EQ(screen.at(HexCol(1), 4).fg, kGreen);
  EXPECT_EQ(screen.at(HexCol(2), 4).fg, kLightGrey);
  EXPECT_EQ(screen.Text(HexCol(0), 4, 8), "41 3f 40");
  EXPECT_EQ(buffer[0], 0x41);
  for (int k = 0; k < kPageSize; ++k) ASSERT_EQ(buffer2[k], 0x40) << "the grab changed";
}

TEST_F(DisplayRamTest, WithoutACompareBufferNothingIsColoured) {
  // RAM holds 0x00 where the buffer holds 0x40, so a comparison with the buffer's old contents
  // would colour these bytes as fallen.
  std::memset(Ram(0x80100000u), 0x00, kPageSize);
  for (int k = 0; k < kPageSize; ++k) buffer2[k] = 0x40;  // differs from what is read
  DisplayRam(link, screen, kAdr, buffer2, nullptr);
  for (int c = 0; c < 16; ++c) EXPECT_EQ(screen.at(HexCol(c), 4).fg, kLightGrey) << c;
  EXPECT_EQ(screen.Text(HexCol(0), 4, 2), "00");
}

}  // namespace
}  // namespace memkite
