// SPDX-License-Identifier: MIT
#include "session/console_run.h"

#include <gtest/gtest.h>

#include "testing/sim_link_rig.h"

namespace memkite {
namespace {

struct ConsoleRunTest : ::testing::Test, SimLinkRig {
  uint32_t status = 0;
  std::string message;
};

// Freeze halts the console with one status command and keeps it halted;
// freezing again sends nothing; resume lets it run with one resume command,
// and the commands after it resume the console again.
TEST_F(ConsoleRunTest, FreezeHaltsAndKeepsItHaltedUntilResume) {
  ASSERT_TRUE(FreezeConsole(link, &status, &message));
  EXPECT_EQ(message, "console frozen");
  EXPECT_EQ(status, sim.console.Status());
  EXPECT_TRUE(ConsoleFrozen(link));
  EXPECT_FALSE(sim.console.Running());
  EXPECT_EQ(CommandCodes(Written()), std::vector<uint8_t>{kCmdStatus});
  uchar page[kBufferSize];
  ReadPage(link, 0x80100000, page);
  EXPECT_FALSE(sim.console.Running()) << "no resume after a read while frozen";
  trace.Clear();
  EXPECT_FALSE(FreezeConsole(link, &status, &message));
  EXPECT_EQ(message, "the console is frozen already");
  EXPECT_TRUE(Written().empty());

  ASSERT_TRUE(ResumeConsole(link, &message));
  EXPECT_EQ(message, "console running");
  EXPECT_FALSE(ConsoleFrozen(link));
  EXPECT_TRUE(sim.console.Running());
  EXPECT_EQ(CommandCodes(Written()), std::vector<uint8_t>{kCmdResume});
}

// A reset is one reset command, frozen or not; the flag stays as it was.
TEST_F(ConsoleRunTest, ResetSendsTheResetAndKeepsTheFlag) {
  for (const bool frozen : {false, true}) {
    link.SetResume(frozen ? 0 : 1);
    trace.Clear();
    ASSERT_TRUE(ResetConsole(link, &message));
    EXPECT_EQ(message, "console reset");
    EXPECT_EQ(CommandCodes(Written()), std::vector<uint8_t>{kCmdReset}) << frozen;
    EXPECT_EQ(ConsoleFrozen(link), frozen);
  }
}

}  // namespace
}  // namespace memkite
