// SPDX-License-Identifier: MIT
#include "platform/card/port_policy.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace memkite {
namespace {

// Nothing here opens a port: the decision is taken from the injected rights
// and the injected ports file alone.

const Privilege kRoot{true, false};
const Privilege kRootViaSudo{true, true};
const Privilege kPlainUser{false, false};
const Privilege kCapableUser{false, true};  // cap_sys_rawio on the binary, or setuid

std::vector<PathOwner> Chain(uint32_t file_uid, uint32_t file_mode, uint32_t dir_mode = 0755,
                             uint32_t dir_uid = 0) {
  return {{"/etc/memkite/ports", file_uid, S_IFREG | file_mode},
          {"/etc/memkite", dir_uid, S_IFDIR | dir_mode},
          {"/etc", 0, S_IFDIR | 0755},
          {"/", 0, S_IFDIR | 0755}};
}

PortsFile File(const std::string& content, std::vector<PathOwner> chain = Chain(0, 0644)) {
  PortsFile f;
  f.present = true;
  f.content = content;
  f.chain = std::move(chain);
  return f;
}

const PortsFile kMissing{};

struct Case {
  const char* name;
  Privilege who;
  PortsFile ports;
  int base;
  bool allowed;
  const char* refusal_has;  // empty: no refusal expected
  const char* warning_has;  // empty: no warning expected
};

TEST(PortPolicyTest, DecisionTable) {
  const Case cases[] = {
      {"root may name any base", kRoot, kMissing, 0x0060, true, "", ""},
      {"root through sudo may too", kRootViaSudo, File("0310\n"), 0x01F0, true, "", ""},
      {"a user without extra rights is left to the kernel", kPlainUser, File("0310\n"), 0x0378,
       true, "", ""},
      {"extra rights, the default base listed", kCapableUser, File("0310\n"), 0x0310, true, "",
       ""},
      {"extra rights, a second listed base", kCapableUser, File("0310\n0300\n"), 0x0300, true, "",
       ""},
      {"extra rights, a base not listed", kCapableUser, File("0310\n0300\n"), 0x0378, false,
       "0378", ""},
      {"the list is the list: 0310 removed is refused", kCapableUser, File("0300\n"), 0x0310,
       false, "0310", ""},
      {"an empty file allows nothing", kCapableUser, File(""), 0x0310, false, "/etc/memkite/ports",
       ""},
      {"missing file: 0310 still works", kCapableUser, kMissing, 0x0310, true, "", ""},
      {"missing file: nothing else", kCapableUser, kMissing, 0x0300, false, "missing", ""},
      {"file of another user: ignored, 0310 works", kCapableUser,
       File("0300\n", Chain(1000, 0644)), 0x0310, true, "", "belongs to user 1000"},
      {"file of another user: its bases are not", kCapableUser, File("0300\n", Chain(1000, 0644)),
       0x0300, false, "ignored", "belongs to user 1000"},
      {"world-writable file: ignored", kCapableUser, File("0020\n", Chain(0, 0666)), 0x0020,
       false, "ignored", "every user"},
      {"group-writable file: ignored", kCapableUser, File("0020\n", Chain(0, 0664)), 0x0020,
       false, "ignored", "members of its group"},
      {"group-writable folder: file can be replaced", kCapableUser,
       File("0020\n", Chain(0, 0644, 0775)), 0x0020, false, "ignored", "/etc/memkite can be"},
      {"folder of another user", kCapableUser, File("0020\n", Chain(0, 0644, 0755, 1000)), 0x0020,
       false, "ignored", "/etc/memkite belongs"},
      {"root's sticky folder is safe", kCapableUser, File("0300\n", Chain(0, 0644, 01777)), 0x0300,
       true, "", ""},
      {"a word that is no base is skipped and named", kCapableUser,
       File("0310 bogus\n0300\n"), 0x0300, true, "", "\"bogus\""},
  };
  for (const Case& c : cases) {
    const CardBaseVerdict v = CheckCardBase(c.base, c.who, c.ports);
    EXPECT_EQ(v.allowed, c.allowed) << c.name;
    if (c.refusal_has[0] == '\0') {
      EXPECT_TRUE(v.refusal.empty()) << c.name << ": " << v.refusal;
    } else {
      EXPECT_NE(v.refusal.find(c.refusal_has), std::string::npos) << c.name << ": " << v.refusal;
      EXPECT_NE(v.refusal.find("root"), std::string::npos) << c.name << ": " << v.refusal;
    }
    if (c.warning_has[0] == '\0') {
      EXPECT_TRUE(v.warning.empty()) << c.name << ": " << v.warning;
    } else {
      EXPECT_NE(v.warning.find(c.warning_has), std::string::npos) << c.name << ": " << v.warning;
    }
  }
}

TEST(PortPolicyTest, PortsFileSyntax) {
  struct Syntax {
    const char* content;
    std::vector<int> bases;
    bool warns;
  };
  const Syntax cases[] = {
      {"0310\n", {0x0310}, false},
      {"0310", {0x0310}, false},  // no final line break
      {"310 0x300\t0X2F8\r\n", {0x0310, 0x0300, 0x02F8}, false},
      {"# the card in the second slot\n0300 # below the sound card\n\n", {0x0300}, false},
      {"12345\n", {}, true},  // five digits: no base, not cut to four
      {"0x\n", {}, true},
      {"-310\n", {}, true},
      {"03g0 0310\n", {0x0310}, true},
  };
  for (const Syntax& c : cases) {
    std::string warning;
    EXPECT_EQ(ParsePortsFile(c.content, &warning), c.bases) << c.content;
    EXPECT_EQ(!warning.empty(), c.warns) << c.content << ": " << warning;
  }
}

TEST(PortPolicyTest, ReadsAFileAndTheFoldersAboveIt) {
  char dir[] = "/tmp/memkite-ports-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/ports";
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("0310\n0300\n", f);
  std::fclose(f);
  const PortsFile read = ReadPortsFile(path.c_str());
  EXPECT_TRUE(read.present);
  EXPECT_EQ(read.content, "0310\n0300\n");
  ASSERT_GE(read.chain.size(), 3u);
  EXPECT_EQ(read.chain[0].path, path);
  EXPECT_EQ(read.chain[1].path, dir);
  EXPECT_EQ(read.chain.back().path, "/");
  EXPECT_TRUE(S_ISREG(read.chain[0].mode));
  EXPECT_TRUE(S_ISDIR(read.chain[1].mode));
  // A folder everyone may write to (without the sticky bit) lets anyone
  // replace the file, whoever owns it.
  ASSERT_EQ(::chmod(dir, 0777), 0);
  std::string why;
  EXPECT_TRUE(WritableByOthers(ReadPortsFile(path.c_str()).chain, &why));
  EXPECT_FALSE(why.empty());
  std::remove(path.c_str());
  ::rmdir(dir);

  const PortsFile missing = ReadPortsFile("/nonexistent-memkite-dir/ports");
  EXPECT_FALSE(missing.present);
}

}  // namespace
}  // namespace memkite
