// SPDX-License-Identifier: MIT
#include "platform/card/card_port.h"

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

namespace memkite {
namespace {

// None of these reaches ioperm: tests never touch real ports.

TEST(CardPortTest, RefusedAccessNamesThePortsAndTheRemedy) {
  const std::string text = CardAccessError(0x0310, EPERM);
  EXPECT_NE(text.find("0x0310-0x0312"), std::string::npos) << text;
  // This wording comes from strerror(EPERM), so it depends on the C library and its message
  // language.
  EXPECT_NE(text.find("Operation not permitted"), std::string::npos) << text;
  EXPECT_NE(text.find("root"), std::string::npos) << text;
  EXPECT_NE(text.find("CAP_SYS_RAWIO"), std::string::npos) << text;
  EXPECT_NE(text.find("MEMKITE_LINK=sim"), std::string::npos) << text;
  // A second base shows that the range is computed: 0x0300 + 3 - 1 gives 0x0302.
  EXPECT_NE(CardAccessError(0x0300, EPERM).find("0x0300-0x0302"), std::string::npos);
}

TEST(CardPortTest, SystemWithoutPortAccessSaysSoInsteadOfSuggestingRoot) {
  const std::string text = CardAccessError(0x0310, ENOSYS);
  EXPECT_NE(text.find("0x0310-0x0312"), std::string::npos) << text;
  // The search covers the whole message, so the ENOSYS text must not contain "root" even in
  // passing.
  EXPECT_EQ(text.find("root"), std::string::npos) << text;
  EXPECT_NE(text.find("MEMKITE_LINK=sim"), std::string::npos) << text;
}

TEST(CardPortTest, BaseWithoutRoomForThreePortsIsRefusedBeforeAnyAccess) {
  // 0xFFFD is the last base that fits, since its third port is 0xFFFF; a base in range here would
  // go on to ioperm.
  for (int port : {-1, 0xFFFE, 0xFFFF, 0x10000}) {
    std::string error;
    EXPECT_EQ(CardPort::Open(port, &error), nullptr) << port;
    // No base in the list prints as 0xFFFD, so a match can only come from the stated limit.
    EXPECT_NE(error.find("0xFFFD"), std::string::npos) << port << ": " << error;
  }
}

}  // namespace
}  // namespace memkite
