// SPDX-License-Identifier: MIT
#include "platform/sim/sim_faults.h"

#include <gtest/gtest.h>

namespace memkite {
namespace {

// Runs ParseSimFaults over two tables of setting lists, one that it must accept and one that it
// must reject. An accepted list is checked against every field of SimFaults, so a setting that
// disturbs another field shows up. A rejected list must name the bad item and leave the output
// alone. Both loops preset busy_polls to a value that is not the default, which tells a reset from
// an untouched struct.
TEST(ParseSimFaultsTest, AcceptsEverySettingInAnyOrder) {
  struct Case {
    const char* text;
    int busy;
    bool never_ready;
    int64_t wrong_at;
    int wrong_value;
    int status_bits;
  };
  const Case cases[] = {
      {nullptr, 0, false, -1, 0xFF, 0},
      {"", 0, false, -1, 0xFF, 0},
      {"busy=3", 3, false, -1, 0xFF, 0},
      {"never_ready", 0, true, -1, 0xFF, 0},
      {"wrong_at=17", 0, false, 17, 0xFF, 0},
      {"wrong_at=0,wrong_value=0x64", 0, false, 0, 0x64, 0},
      {"wrong_value=7,busy=30001,never_ready,wrong_at=0x10", 30001, true, 16, 7, 0},
      {"busy=1,busy=2", 2, false, -1, 0xFF, 0},
      {"status_bits=0XFE", 0, false, -1, 0xFF, 0xFE},
      {"wrong_value=255", 0, false, -1, 255, 0},
  };
  for (const Case& c : cases) {
    SimFaults f;
    f.busy_polls = 99;  // overwritten: the result starts from the defaults
    std::string error;
    const char* name = c.text ? c.text : "(null)";
    ASSERT_TRUE(ParseSimFaults(c.text, &f, &error)) << name << ": " << error;
    EXPECT_EQ(f.busy_polls, c.busy) << name;
    EXPECT_EQ(f.never_ready, c.never_ready) << name;
    EXPECT_EQ(f.wrong_answer_at, c.wrong_at) << name;
    EXPECT_EQ(f.wrong_value, c.wrong_value) << name;
    EXPECT_EQ(f.status_bits, c.status_bits) << name;
  }
}

TEST(ParseSimFaultsTest, RejectsBadSettingsAndNamesThem) {
  struct Case {
    const char* text;
    const char* mention;
  };
  // A number must fill the rest of its item and fit its field: 256 is one past uint8_t,
  // 99999999999 is past a 32-bit int, and ff lacks the 0x prefix. Spaces are not trimmed, and an
  // empty item is reported as ''.
  const Case cases[] = {
      {"slow", "slow"},
      {"busy", "busy"},
      {"busy=", "busy="},
      {"busy=-1", "busy=-1"},
      {"busy=3x", "busy=3x"},
      {"busy=99999999999", "busy=99999999999"},
      {"never_ready=1", "never_ready=1"},
      {"wrong_value=256", "wrong_value=256"},
      {"wrong_value=0x", "wrong_value=0x"},
      {"wrong_at=ff", "wrong_at=ff"},
      {"busy=1,", "comma"},
      {",busy=1", "''"},
      {"busy=1,,never_ready", "''"},
      {" busy=1", " busy=1"},
  };
  for (const Case& c : cases) {
    SimFaults f;
    f.busy_polls = 42;
    std::string error;
    EXPECT_FALSE(ParseSimFaults(c.text, &f, &error)) << c.text;
    EXPECT_NE(error.find(c.mention), std::string::npos) << c.text << " -> " << error;
    EXPECT_EQ(f.busy_polls, 42) << c.text << ": left unchanged";
  }
}

}  // namespace
}  // namespace memkite
