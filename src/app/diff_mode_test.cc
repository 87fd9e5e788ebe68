// SPDX-License-Identifier: MIT
#include "app/diff_mode.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "testing/temp_folder.h"

namespace memkite {
namespace {

// Records the giving up of rights; never opens the card.
struct RecordingRights : CardAccess {
  Privilege who{false, false};
  bool drop_fails = false;
  int drops = 0;
  Privilege Who() override { return who; }
  std::unique_ptr<Port> Open(int, std::string* error) override {
    *error = "no card in this test";
    return nullptr;
  }
  bool Drop(std::string* error) override {
    ++drops;
    if (drop_fails) *error = "cannot give up the extra rights: Operation not permitted";
    return !drop_fails;
  }
};

std::string ReadAll(std::FILE* f) {
  std::rewind(f);
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  return text;
}

class DiffModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    Write("a.bin", std::string(64, 'A'), 0644);
  }
  std::string Write(const std::string& name, const std::string& bytes, mode_t mode) {
    const std::string path = dir_.File(name);
    std::ofstream(path, std::ios::binary) << bytes;
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }
  Options Diff(const std::string& b) {
    Options o;
    o.diff_a = dir_.File("a.bin");
    o.diff_b = dir_.File(b);
    return o;
  }
  // The run's status, with what it printed in *text.
  int Run(const Options& o, CardAccess& rights, std::string* text) {
    std::FILE* out = std::tmpfile();
    const int status = RunDiffMode(o, rights, out, false);
    *text = ReadAll(out);
    std::fclose(out);
    return status;
  }
  TempFolder dir_;
};

// More rights than the user: given up before a dump is opened; a failed
// drop reads nothing. Root and a plain user keep theirs (there are none to
// give up).
TEST_F(DiffModeTest, ExtraRightsGoBeforeTheDumpsAreRead) {
  Write("b.bin", std::string(64, 'B'), 0644);
  const struct {
    const char* name;
    Privilege who;
    bool drop_fails;
    int drops;
    int status;
  } cases[] = {
      {"setuid or a capability", {false, true}, false, 1, 1},
      {"the drop fails: nothing read", {false, true}, true, 1, 1},
      {"root", {true, false}, false, 0, 1},
      {"a plain user", {false, false}, false, 0, 1},
  };
  for (const auto& c : cases) {
    RecordingRights rights;
    rights.who = c.who;
    rights.drop_fails = c.drop_fails;
    std::string text;
    EXPECT_EQ(Run(Diff("b.bin"), rights, &text), c.status) << c.name;
    EXPECT_EQ(rights.drops, c.drops) << c.name;
    EXPECT_EQ(text.find("64 bytes changed") != std::string::npos, !c.drop_fails) << c.name << text;
  }
}

// A cut dump differs: status 1, the lengths, then the diff of what both hold.
TEST_F(DiffModeTest, ACutDumpIsNotTheSame) {
  Write("cut.bin", std::string(32, 'A') + "z", 0644);
  RecordingRights rights;
  std::string text;
  EXPECT_EQ(Run(Diff("cut.bin"), rights, &text), 1);
  const std::string lengths = "the dumps differ in length: " + dir_.File("a.bin") + " 64 bytes, " +
                              dir_.File("cut.bin") + " 33 bytes\n";
  EXPECT_EQ(text.rfind(lengths, 0), 0u) << text;
  EXPECT_NE(text.find("80000020  7a"), std::string::npos) << text;
  EXPECT_NE(text.find("1 bytes changed in 1 runs of 33 compared\n"), std::string::npos) << text;
  Write("same.bin", std::string(64, 'A'), 0644);
  EXPECT_EQ(Run(Diff("same.bin"), rights, &text), 0) << text;
}

// The real thing: a privileged copy (effective root, saved root) run by
// another user, with the real rights calls, cannot read root's private
// dump. Needs root to set up; skipped otherwise.
TEST_F(DiffModeTest, APrivilegedRunByAnotherUserReadsOnlyWhatThatUserCould) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to play a setuid install";
  const std::string secret = Write("secret.bin", std::string(64, 'S'), 0600);
  const std::string err = dir_.File("stderr");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::FILE* e = std::fopen(err.c_str(), "w");
    if (e == nullptr || dup2(fileno(e), 2) < 0) _exit(100);
    // As the kernel starts a setuid-root program for user 65534.
    if (setresgid(65534, 0, 0) != 0 || setresuid(65534, 0, 0) != 0) _exit(101);
    CardAccess rights;
    std::FILE* out = std::tmpfile();
    const int status = RunDiffMode(Diff("secret.bin"), rights, out, false);
    const std::string text = ReadAll(out);
    std::fflush(stderr);
    _exit(text.find("53 53 53") != std::string::npos ? 102 : status);
  }
  int wstatus = 0;
  ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_NE(WEXITSTATUS(wstatus), 102) << "the private dump was printed";
  EXPECT_EQ(WEXITSTATUS(wstatus), 2);
  std::ifstream in(err);
  const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(said.find(secret), std::string::npos) << said;
  EXPECT_NE(said.find("ermission denied"), std::string::npos) << said;
}

}  // namespace
}  // namespace memkite
