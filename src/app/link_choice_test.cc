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

TEST(LinkChoiceTest, TraceMaxReadsBytesWithAnOptionalSuffix) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t bytes;
  };
  const Case cases[] = {
      {"0", true, 0},           {"4096", true, 4096},
      {"64K", true, 65536},     {"64k", true, 65536},
      {"512M", true, 512ull << 20}, {"1G", true, 1ull << 30},
      {"9223372036854775808", true, 1ull << 63},
      {"9223372036854775809", false, 0}, {"8589934592G", true, 1ull << 63}, {"8589934593G", false, 0},
      {"99999999999999999999", false, 0},
      {"", false, 0},           {"lots", false, 0},
      {"10T", false, 0},        {"1KB", false, 0},
      {"-1", false, 0},         {" 1", false, 0},
      {"1 ", false, 0},         {"0x10", false, 0},
  };
  for (const Case& c : cases) {
    uint64_t bytes = 12345;
    EXPECT_EQ(ParseTraceMax(c.text, &bytes), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(bytes, c.ok ? c.bytes : 12345u) << '"' << c.text << '"';
  }
}

// The limit reaches the trace: unset it is 1 GiB; a bad value is status 2.
TEST(LinkChoiceTest, TheTraceGetsItsLimit) {
  const char* dev_null = "/dev/null";
  for (const char* max : {static_cast<const char*>(nullptr), "1K"}) {
    LinkSettings settings;
    settings.link = "sim";
    settings.trace = dev_null;
    settings.trace_max = max;
    std::string error;
    int status = -1;
    std::unique_ptr<LinkChoice> c = LinkChoice::Make(settings, 0x310, &error, &status);
    ASSERT_TRUE(c) << error;
    // 1 KiB of lines: 85 reads of 12 bytes pass it.
    for (int i = 0; i < 200; ++i) c->port().Out(0x310, 0);
    c->FlushTrace();
    if (max == nullptr) {
      EXPECT_EQ(c->TraceReport(), "");
    } else {
      EXPECT_EQ(c->TraceReport(),
                "MEMKITE_TRACE: /dev/null reached MEMKITE_TRACE_MAX (1024 bytes); the trace stopped "
                "there.");
    }
  }
  EXPECT_EQ(kDefaultTraceMax, 1ull << 30);
  LinkSettings bad;
  bad.link = "sim";
  bad.trace_max = "1T";
  std::string error;
  int status = -1;
  EXPECT_FALSE(LinkChoice::Make(bad, 0x310, &error, &status));
  EXPECT_EQ(status, 2);
  EXPECT_NE(error.find("MEMKITE_TRACE_MAX=1T is not a size"), std::string::npos) << error;
}

}  // namespace
}  // namespace memkite
