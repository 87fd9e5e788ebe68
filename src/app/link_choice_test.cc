// SPDX-License-Identifier: MIT
#include "app/link_choice.h"

#include <string>

#include <gtest/gtest.h>

namespace memkite {
namespace {

// A refused base must stop before the card is opened: if it did not, the
// test would reach ioperm() (and fail on the kernel's refusal or, worse, get
// the ports). The allowed path is the policy's own table.
TEST(LinkChoiceTest, PrivilegedCardAtAnUnlistedBaseIsRefusedBeforeAnyPortAccess) {
  const Privilege capable{false, true};
  PortsFile ports;
  ports.present = true;
  ports.content = "0310\n";
  ports.chain = {{"/etc/memkite/ports", 0, 0100644}, {"/etc/memkite", 0, 040755}};
  LinkSettings settings;
  settings.link = "card";
  settings.privilege = &capable;
  settings.ports_file = &ports;
  std::string error;
  int status = 0;
  EXPECT_EQ(LinkChoice::Make(settings, 0x0060, &error, &status), nullptr);
  EXPECT_EQ(status, 1);
  EXPECT_NE(error.find("0060"), std::string::npos) << error;
  EXPECT_NE(error.find("/etc/memkite/ports"), std::string::npos) << error;
}

TEST(LinkChoiceTest, IgnoredPortsFileIsNamedWithTheRefusal) {
  const Privilege capable{false, true};
  PortsFile ports;
  ports.present = true;
  ports.content = "0060\n";
  ports.chain = {{"/etc/memkite/ports", 1000, 0100644}};
  LinkSettings settings;  // the card is the default link
  settings.privilege = &capable;
  settings.ports_file = &ports;
  std::string error;
  int status = 0;
  EXPECT_EQ(LinkChoice::Make(settings, 0x0060, &error, &status), nullptr);
  EXPECT_EQ(status, 1);
  EXPECT_NE(error.find("ignoring /etc/memkite/ports"), std::string::npos) << error;
  EXPECT_NE(error.find("refusing"), std::string::npos) << error;
}

TEST(LinkChoiceTest, SimulatorIgnoresThePortPolicy) {
  const Privilege capable{false, true};
  LinkSettings settings;
  settings.link = "sim";
  settings.privilege = &capable;
  std::string error;
  int status = 0;
  EXPECT_NE(LinkChoice::Make(settings, 0x0060, &error, &status), nullptr) << error;
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace memkite
