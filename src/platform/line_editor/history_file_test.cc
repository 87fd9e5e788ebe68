// SPDX-License-Identifier: MIT
#include "platform/line_editor/history_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace memkite {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// A state folder that is relative, empty or null falls back to home; a null or empty home then
// gives no path at all.
TEST(HistoryPath, StateFolderThenHome) {
  struct Case {
    const char* state;
    const char* home;
    const char* want;
  } cases[] = {
      {"/st", "/home/u", "/st/memkite/history"},
      {"relative", "/home/u", "/home/u/.local/state/memkite/history"},  // not absolute: ignored
      {"", "/home/u", "/home/u/.local/state/memkite/history"},
      {nullptr, "/home/u", "/home/u/.local/state/memkite/history"},
      {nullptr, nullptr, ""},
      {nullptr, "", ""},
  };
  for (const Case& c : cases) {
    // Streaming a null char pointer is not allowed, so the failure text spells it out.
    EXPECT_EQ(DefaultHistoryPath(c.state, c.home), c.want)
        << (c.state ? c.state : "(null)") << " " << (c.home ? c.home : "(null)");
  }
}

class HistoryFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs going on at once apart. The folder is only cleared here, not
    // made: a test that needs it first makes it itself.
    dir_ = fs::temp_directory_path() / ("memkite-history-" + std::to_string(getpid()));
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Text(const fs::path& p) {
    // A file that cannot be opened gives an empty string.
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
};

TEST_F(HistoryFileTest, AppendsMakeTheFolderAndComeBackInOrder) {
  // Three folder levels are missing, so the first Append has to make each of them before it can
  // create the file.
  const fs::path path = dir_ / "state/memkite/history";
  HistoryFile h(path.string());
  EXPECT_TRUE(h.Load().empty());  // none yet
  std::string error;
  ASSERT_TRUE(h.Append("first u16", &error)) << error;
  ASSERT_TRUE(h.Append("next increased", &error)) << error;
  // Read through a second object, so the entries can only have come from the disk.
  EXPECT_EQ(HistoryFile(path.string()).Load(), (Strings{"first u16", "next increased"}));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(HistoryFileTest, KeepsTheNewestAndCutsTheFileBackWhenItHasGrown) {
  fs::create_directories(dir_);
  const fs::path path = dir_ / "history";
  {
    std::ofstream out(path);
    // Nine lines with a bound of 5: more than 5, so Load drops the oldest four, but fewer than 2 *
    // 5, so it does not rewrite the file.
    for (int i = 0; i < 9; ++i) out << "line " << i << "\n";
  }
  // Under twice the bound: the newest are given, the file is left.
  EXPECT_EQ(HistoryFile(path.string(), 5).Load(),
            (Strings{"line 4", "line 5", "line 6", "line 7", "line 8"}));
  // Each "line N\n" is 7 bytes, so all nine lines still there make 63.
  EXPECT_EQ(Text(path).size(), 9u * 7);
  // At twice the bound: the file keeps only the newest.
  std::string error;
  // Append never cuts. It brings the file to ten lines, and the Load after it does the cutting, so
  // that Load must come before the file's text is checked.
  ASSERT_TRUE(HistoryFile(path.string(), 5).Append("line 9", &error));
  EXPECT_EQ(HistoryFile(path.string(), 5).Load(),
            (Strings{"line 5", "line 6", "line 7", "line 8", "line 9"}));
  EXPECT_EQ(Text(path), "line 5\nline 6\nline 7\nline 8\nline 9\n");
}

TEST_F(HistoryFileTest, AFolderInItsPlaceIsNoHistoryAndSaysSo) {
  const fs::path path = dir_ / "history";
  // Load can open a folder for reading and turns it down by its type; Append already fails at
  // opening it for writing.
  fs::create_directories(path);
  HistoryFile h(path.string());
  EXPECT_TRUE(h.Load().empty());
  std::string error;
  EXPECT_FALSE(h.Append("status", &error));
  EXPECT_NE(error.find(path.string()), std::string::npos) << error;
}

// A link in the history's place is neither read nor appended through, and
// an older history open to others becomes the user's alone.
TEST_F(HistoryFileTest, ALinkInItsPlaceIsNotFollowedAndTheFileIsPrivate) {
  fs::create_directories(dir_);
  const fs::path target = dir_ / "elsewhere", path = dir_ / "history";
  { std::ofstream(target) << "planted\n"; }
  fs::create_symlink(target, path);
  HistoryFile h(path.string());
  EXPECT_TRUE(h.Load().empty()) << "read through the link";
  std::string error;
  EXPECT_FALSE(h.Append("dump 80000000 200000 /tmp/x", &error));
  EXPECT_NE(error.find("a symbolic link (not followed)"), std::string::npos) << error;
  EXPECT_EQ(Text(target), "planted\n");

  // Removes the link itself, not its target, so that a regular file can take its place.
  fs::remove(path);
  { std::ofstream(path) << "status\n"; }
  // Set outright, as the umask decides the mode of a new file. Append sees the 044 open to others
  // and keeps 0644 & 0700 = 0600.
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  ASSERT_TRUE(h.Append("freeze", &error)) << error;
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(h.Load(), (Strings{"status", "freeze"}));
}

TEST_F(HistoryFileTest, NoPathKeepsNothing) {
  HistoryFile h("");
  std::string error;
  // An empty path counts as success, so a shell without a history has no problem to report.
  EXPECT_TRUE(h.Append("status", &error));
  EXPECT_TRUE(h.Load().empty());
}

}  // namespace
}  // namespace memkite
