// SPDX-License-Identifier: MIT
#include "platform/card/port_policy.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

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
      {"world-writable file with the sticky bit: ignored", kCapableUser,
       File("0020\n", Chain(0, 01666)), 0x0020, false, "ignored", "every user"},
      {"a FIFO or a device as the file: ignored", kCapableUser,
       File("", {{"/etc/memkite/ports", 0, S_IFIFO | 0644}, {"/etc/memkite", 0, S_IFDIR | 0755}}),
       0x0020, false, "ignored", "/etc/memkite/ports is not a regular file"},
      {"a link of another user in root's sticky folder: ignored", kCapableUser,
       File("0020\n", {{"/etc/root-file", 0, S_IFREG | 0644},
                       {"/tmp", 0, S_IFDIR | 01777},
                       {"/tmp/ports", 1000, S_IFLNK | 0777}}),
       0x0020, false, "ignored", "/tmp/ports belongs to user 1000"},
      {"root's link: its mode bits mean nothing", kCapableUser,
       File("0300\n", {{"/etc/memkite/ports", 0, S_IFREG | 0644},
                       {"/etc", 0, S_IFDIR | 0755},
                       {"/etc/memkite/ports", 0, S_IFLNK | 0777}}),
       0x0300, true, "", ""},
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

// However much of the file is junk, the warning names 20 words, counts the
// rest, and shows no control character.
TEST(PortPolicyTest, TheWarningForJunkIsBounded) {
  std::string junk = "\x1b[2J 0310\n";
  for (int i = 0; i < 100000; ++i) junk += "zz\n";
  std::string warning;
  EXPECT_EQ(ParsePortsFile(junk, &warning), std::vector<int>{0x0310});
  EXPECT_LT(warning.size(), 400u) << warning.substr(0, 400);
  EXPECT_NE(warning.find("\"\\e[2J\""), std::string::npos) << warning;
  EXPECT_NE(warning.find(" and 99981 more"), std::string::npos) << warning;
  EXPECT_EQ(warning.find('\x1b'), std::string::npos) << warning;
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

// A scratch tree for the walk: folders and links made by the test.
struct Tree {
  Tree() {
    std::string base = "/tmp/memkite-ports-XXXXXX";
    if (::mkdtemp(base.data()) != nullptr) root = base;
  }
  ~Tree() {
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
      if (::rmdir(it->c_str()) != 0) ::unlink(it->c_str());
    }
    ::rmdir(root.c_str());
  }
  std::string Folder(const std::string& name) {
    const std::string p = root + "/" + name;
    EXPECT_EQ(::mkdir(p.c_str(), 0755), 0) << p;
    made.push_back(p);
    return p;
  }
  std::string File(const std::string& name, const std::string& text) {
    const std::string p = root + "/" + name;
    FILE* f = std::fopen(p.c_str(), "w");
    EXPECT_NE(f, nullptr) << p;
    if (f != nullptr) {
      std::fputs(text.c_str(), f);
      std::fclose(f);
    }
    made.push_back(p);
    return p;
  }
  std::string Link(const std::string& name, const std::string& target) {
    const std::string p = root + "/" + name;
    EXPECT_EQ(::symlink(target.c_str(), p.c_str()), 0) << p;
    made.push_back(p);
    return p;
  }
  std::string root;
  std::vector<std::string> made;
};

bool HasEntry(const PortsFile& f, const std::string& path, mode_t kind) {
  for (const PathOwner& e : f.chain) {
    if (e.path == path && (e.mode & S_IFMT) == kind) return true;
  }
  return false;
}

// A ports file reached through links is judged where it really is: every
// folder a link or the file lies in and every link taken is in the chain.
// (The folders of the path as written were once all that was checked: a
// link into a folder a user can write let the user point the list at any
// file of root's, and its hex words became allowed bases, 0060 among them.)
TEST(PortPolicyTest, APortsFileReachedThroughLinksIsJudgedWhereItIs) {
  Tree t;
  ASSERT_FALSE(t.root.empty());
  t.Folder("etc");
  t.Folder("etc/memkite");
  t.Folder("user");
  t.Folder("root");
  const std::string real = t.File("root/keyboard", "0060\n");
  // etc/memkite/ports -> ../../user/ports (relative) -> ROOT/root/keyboard (absolute)
  const std::string link1 = t.Link("etc/memkite/ports", "../../user/ports");
  const std::string link2 = t.Link("user/ports", real);
  const PortsFile read = ReadPortsFile(link1.c_str());
  ASSERT_TRUE(read.present);
  EXPECT_EQ(read.content, "0060\n");
  ASSERT_FALSE(read.chain.empty());
  EXPECT_EQ(read.chain[0].path, real) << "the file as it was opened";
  EXPECT_TRUE(S_ISREG(read.chain[0].mode));
  EXPECT_TRUE(HasEntry(read, t.root + "/etc/memkite", S_IFDIR));
  EXPECT_TRUE(HasEntry(read, t.root + "/user", S_IFDIR)) << "the folder the first link leads to";
  EXPECT_TRUE(HasEntry(read, t.root + "/root", S_IFDIR));
  EXPECT_TRUE(HasEntry(read, "/", S_IFDIR));
  EXPECT_TRUE(HasEntry(read, link1, S_IFLNK));
  EXPECT_TRUE(HasEntry(read, link2, S_IFLNK));

  // A loop of links, and a link to nothing, are no file.
  t.Link("loop", "loop");
  EXPECT_FALSE(ReadPortsFile((t.root + "/loop").c_str()).present);
  t.Link("dangling", t.root + "/none");
  EXPECT_FALSE(ReadPortsFile((t.root + "/dangling").c_str()).present);

  // The verdict needs the tree to be root's, as it is for a test run as
  // root under a /tmp of root's.
  std::string why;
  if (::geteuid() != 0 || WritableByOthers(ReadPortsFile(real.c_str()).chain, &why)) {
    GTEST_SKIP() << "the rest needs a tree that only root can change (" << why << ")";
  }
  EXPECT_FALSE(WritableByOthers(read.chain, &why)) << why;
  // The user's folder given to a user: the list is ignored, 0060 refused.
  ASSERT_EQ(::chown((t.root + "/user").c_str(), 1000, 1000), 0);
  const CardBaseVerdict v = CheckCardBase(0x0060, kCapableUser, ReadPortsFile(link1.c_str()));
  EXPECT_FALSE(v.allowed);
  EXPECT_NE(v.warning.find(t.root + "/user belongs to user 1000"), std::string::npos) << v.warning;
  // A link of a user's in root's sticky folder: the user may change it.
  ASSERT_EQ(::chown((t.root + "/user").c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod((t.root + "/user").c_str(), 01777), 0);
  ASSERT_EQ(::lchown(link2.c_str(), 1000, 1000), 0);
  EXPECT_FALSE(CheckCardBase(0x0060, kCapableUser, ReadPortsFile(link1.c_str())).allowed);
  ASSERT_EQ(::lchown(link2.c_str(), 0, 0), 0);
  EXPECT_TRUE(CheckCardBase(0x0060, kCapableUser, ReadPortsFile(link1.c_str())).allowed)
      << "root's own links in root's folders are root's choice";
}

// A FIFO as the ports file does not hold up the start, and is ignored.
TEST(PortPolicyTest, AFifoAsThePortsFileIsNotWaitedOn) {
  Tree t;
  ASSERT_FALSE(t.root.empty());
  const std::string fifo = t.root + "/ports";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  t.made.push_back(fifo);
  const PortsFile read = ReadPortsFile(fifo.c_str());
  ASSERT_FALSE(read.chain.empty());
  EXPECT_TRUE(S_ISFIFO(read.chain[0].mode));
  std::string why;
  EXPECT_TRUE(WritableByOthers(read.chain, &why));
}

// The drop's kernel calls, recorded: the group ids, then the user ids, then
// every capability (unless the real user is root, who keeps root's), each
// failure reported and nothing after it tried.
TEST(PortPolicyTest, DroppingRightsMakesTheCallsInOrderAndChecksEach) {
  struct Recorder : RightsCalls {
    uid_t uid = 1000;
    gid_t gid = 100;
    std::string failing;  // the call that fails, with EPERM
    std::vector<std::string> calls;
    uid_t Getuid() override { return uid; }
    gid_t Getgid() override { return gid; }
    int Result(const std::string& call) {
      calls.push_back(call);
      if (call.rfind(failing, 0) == 0 && !failing.empty()) {
        errno = EPERM;
        return -1;
      }
      return 0;
    }
    int Setresgid(gid_t r, gid_t e, gid_t s) override {
      return Result("setresgid " + std::to_string(r) + " " + std::to_string(e) + " " +
                    std::to_string(s));
    }
    int Setresuid(uid_t r, uid_t e, uid_t s) override {
      return Result("setresuid " + std::to_string(r) + " " + std::to_string(e) + " " +
                    std::to_string(s));
    }
    int ClearCapabilities() override { return Result("capset none"); }
  };
  struct DropCase {
    const char* name;
    uid_t uid;
    const char* failing;
    bool ok;
    std::vector<std::string> calls;
    const char* error;
  };
  const DropCase cases[] = {
      {"a user with a capability", 1000, "", true,
       {"setresgid 100 100 100", "setresuid 1000 1000 1000", "capset none"}, ""},
      {"root keeps root's capabilities", 0, "", true,
       {"setresgid 100 100 100", "setresuid 0 0 0"}, ""},
      {"the group cannot be given up", 1000, "setresgid", false, {"setresgid 100 100 100"},
       "cannot give up the extra rights: Operation not permitted"},
      {"the user cannot be given up", 1000, "setresuid", false,
       {"setresgid 100 100 100", "setresuid 1000 1000 1000"},
       "cannot give up the extra rights: Operation not permitted"},
      {"the capabilities cannot be given up", 1000, "capset", false,
       {"setresgid 100 100 100", "setresuid 1000 1000 1000", "capset none"},
       "cannot give up the capabilities: Operation not permitted"},
  };
  for (const DropCase& c : cases) {
    Recorder calls;
    calls.uid = c.uid;
    calls.failing = c.failing;
    std::string error;
    EXPECT_EQ(DropExtraPrivileges(&error, calls), c.ok) << c.name;
    EXPECT_EQ(calls.calls, c.calls) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
}

// The real calls, in a child given a capability by the test when it runs as
// root: a user (nobody) holding CAP_SYS_RAWIO, as a file capability would
// leave it, holds no capability and none of root's ids after the drop.
TEST(PortPolicyTest, TheDropLeavesAChildWithACapabilityWithoutAny) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a child a capability needs root";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child: keep the capabilities across the change of user, then hold
    // only CAP_SYS_RAWIO, effective and permitted, as user 65534.
    if (::prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0) ::_exit(10);
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(11);
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3] = {};
    caps[0].effective = caps[0].permitted = 1u << CAP_SYS_RAWIO;
    if (::syscall(SYS_capset, &header, caps) != 0) ::_exit(12);
    if (!CurrentPrivilege().elevated) ::_exit(13);  // the capability is seen
    std::string error;
    if (!DropExtraPrivileges(&error)) ::_exit(14);
    __user_cap_data_struct now[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, now) != 0) ::_exit(15);
    for (const auto& d : now) {
      if (d.effective != 0 || d.permitted != 0 || d.inheritable != 0) ::_exit(16);
    }
    if (CurrentPrivilege().elevated) ::_exit(17);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10-12: the child could not be given the capability; "
                                       "13: not seen; 14: the drop failed; 16, 17: a capability "
                                       "is left after the drop";
}

}  // namespace
}  // namespace memkite
