// SPDX-License-Identifier: MIT
#include "app/link_choice.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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

// Records the card's opening and the giving up of rights; opens no port.
struct RecordingAccess : CardAccess {
  struct NoPort : Port {
    void Out(uint16_t, uint8_t) override {}
    uint8_t In(uint16_t) override { return 0; }
  };
  Privilege who{false, true};
  bool drop_fails = false;
  std::vector<std::string> calls;
  Privilege Who() override { return who; }
  std::unique_ptr<Port> Open(int io_base, std::string*) override {
    char text[16];
    std::snprintf(text, sizeof text, "open %04X", io_base);
    calls.push_back(text);
    return std::make_unique<NoPort>();
  }
  bool Drop(std::string* error) override {
    calls.push_back("drop");
    if (drop_fails) *error = "cannot give up the extra rights: Operation not permitted";
    return !drop_fails;
  }
};

// Extra rights are given up once the card's ports are granted, and before
// anything else on every other link; kept only by root and by a user who
// has none. (A drop skipped after the grant once left CAP_SYS_RAWIO with the
// program for the whole run.)
TEST(LinkChoiceTest, ExtraRightsAreGivenUpOnceThePortsAreGranted) {
  PortsFile ports;
  ports.present = true;
  ports.content = "0310\n";
  ports.chain = {{"/etc/memkite/ports", 0, 0100644}, {"/etc/memkite", 0, 040755}};
  struct Case {
    const char* name;
    const char* link;
    Privilege who;
    int base;
    bool drop_fails;
    std::vector<std::string> calls;
    int status;  // 0: a link
  };
  const Case cases[] = {
      {"card with a capability", "card", {false, true}, 0x0310, false, {"open 0310", "drop"}, 0},
      {"simulator with a capability", "sim", {false, true}, 0x0310, false, {"drop"}, 0},
      {"card as root", "card", {true, false}, 0x0310, false, {"open 0310"}, 0},
      {"card through sudo", "card", {true, true}, 0x0310, false, {"open 0310"}, 0},
      {"card without extra rights", "card", {false, false}, 0x0310, false, {"open 0310"}, 0},
      {"a base not listed", "card", {false, true}, 0x0060, false, {}, 1},
      {"a drop that fails ends the run", "card", {false, true}, 0x0310, true,
       {"open 0310", "drop"}, 1},
      {"a drop that fails before the simulator", "sim", {false, true}, 0x0310, true, {"drop"}, 1},
  };
  for (const Case& c : cases) {
    RecordingAccess access;
    access.who = c.who;
    access.drop_fails = c.drop_fails;
    LinkSettings settings;
    settings.link = c.link;
    settings.ports_file = &ports;
    settings.card_access = &access;
    std::string error;
    int status = 0;
    const std::unique_ptr<LinkChoice> choice = LinkChoice::Make(settings, c.base, &error, &status);
    EXPECT_EQ(choice != nullptr, c.status == 0) << c.name << ": " << error;
    if (c.status != 0) {
      EXPECT_EQ(status, c.status) << c.name;
    }
    EXPECT_EQ(access.calls, c.calls) << c.name;
    if (c.drop_fails) {
      EXPECT_NE(error.find("cannot give up"), std::string::npos) << c.name;
    }
  }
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
