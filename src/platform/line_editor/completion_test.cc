// SPDX-License-Identifier: MIT
#include "platform/line_editor/completion.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

namespace memkite {
namespace {

using Strings = std::vector<std::string>;

// Runs CompleteLine over a table of typed lines with made-up usages, word lists and a folder tree
// in memory, so those results do not depend on the machine's files. Each row holds the line, where
// its last word starts and the candidates in sorted order. CommonPrefix is tried on small lists.
// ListFolder alone reads the disk, in a temporary folder named after the process id and removed at
// the end.
const Strings kUsages = {
    "help [COMMAND]",
    "first TYPE [OP VALUE...]",
    "next OP [VALUE...]",
    "watch ADDR TYPE [NAME]",
    "watch ADDR TYPE --every MS [--for S]",
    "dump ADDR LEN [FILE] [--force]",
    "import FILE",
    "until ADDR TYPE OP VALUE [--timeout MS]",
    "cheat NAME on|off",
    "freeze",
};

// ADDR, VALUE and MS have no entry here and no FILE in their names, so a word at their place is
// offered nothing.
const std::vector<CompletionWords> kWords = {
    {"TYPE", {"u8", "s8", "u16", "s16", "u32", "s32"}},
    {"OP", {"=", "changed", "increased", "increased-by", "unchanged"}},
};

// A folder tree in memory: the current folder and "sub/".
std::vector<std::string> FakeFolders(const std::string& folder) {
  // The keys are folders as AddFiles cuts them from the word: empty for a plain name, otherwise
  // with the slash at the end.
  static const std::map<std::string, Strings> tree = {
      {"", {"ram.bin", "rom/", "codes.txt", ".hidden", "sub/"}},
      {"sub/", {"a.txt", "deeper/"}},
  };
  const auto it = tree.find(folder);
  return it == tree.end() ? Strings{} : it->second;
}

// Expected lists are in byte order, which puts "s16" before "s8". In "dump 80000000 16 --force r"
// the option takes no value, so two words are counted and "r" falls on FILE.
TEST(Completion, TheWordAtItsPlaceInTheUsage) {
  struct Case {
    const char* line;
    size_t start;
    Strings want;
  } cases[] = {
      {"", 0, {"cheat", "dump", "first", "freeze", "help", "import", "next", "until", "watch"}},
      {"f", 0, {"first", "freeze"}},
      {"wa", 0, {"watch"}},  // two usages, one name
      {"  fre", 2, {"freeze"}},
      {"first ", 6, {"s16", "s32", "s8", "u16", "u32", "u8"}},
      {"first u1", 6, {"u16"}},
      {"first u16 ", 10, {"=", "changed", "increased", "increased-by", "unchanged"}},
      {"first u16 = ", 12, {}},  // a value: nothing to offer
      {"next inc", 5, {"increased", "increased-by"}},
      {"next increased-by 4 ", 20, {}},
      {"help fi", 5, {"first"}},
      {"help first ", 11, {}},
      {"cheat lives o", 12, {"off", "on"}},
      {"freeze ", 7, {}},
      {"nothing u", 8, {}},
      // Options: by their dashes, and skipped (with their values) when places are counted.
      {"watch 80001000 u8 --", 18, {"--every", "--for"}},
      {"watch 80001000 --every 50 u", 26, {"u16", "u32", "u8"}},
      {"watch 80001000 u8 --every ", 26, {}},  // the option's value
      {"until 80000000 u8 = 5 --t", 22, {"--timeout"}},
      {"dump 80000000 16 --force r", 25, {"ram.bin", "rom/"}},
      // Files: under the word's folder, hidden ones only when asked for.
      {"import ", 7, {"codes.txt", "ram.bin", "rom/", "sub/"}},
      {"import .", 7, {".hidden"}},
      {"import sub/", 7, {"sub/a.txt", "sub/deeper/"}},
      {"import sub/d", 7, {"sub/deeper/"}},
      {"import nowhere/x", 7, {}},
      {"dump 80000000 16 c", 17, {"codes.txt"}},
  };
  for (const Case& c : cases) {
    const Completion got = CompleteLine(c.line, kUsages, kWords, FakeFolders);
    EXPECT_EQ(got.candidates, c.want) << '"' << c.line << '"';
    EXPECT_EQ(got.start, c.start) << '"' << c.line << '"';
  }
}

TEST(Completion, CommonPrefix) {
  EXPECT_EQ(CommonPrefix({}), "");
  EXPECT_EQ(CommonPrefix({"increased"}), "increased");
  EXPECT_EQ(CommonPrefix({"increased", "increased-by"}), "increased");
  EXPECT_EQ(CommonPrefix({"u16", "u32", "u8"}), "u");
  EXPECT_EQ(CommonPrefix({"s8", "u8"}), "");
}

TEST(Completion, TheRealFolderMarksFolders) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("memkite-complete-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "inner");
  // The unnamed stream is destroyed at the end of this statement, which closes the file before the
  // folder is listed.
  std::ofstream(dir / "file.bin") << "x";
  // The added slash matters: ListFolder puts the entry's name straight after the folder when it
  // has to probe an entry.
  Strings got = ListFolder(dir.string() + "/");
  // Folder entries come in no promised order, so they are sorted before comparing.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (Strings{"file.bin", "inner/"}));
  EXPECT_TRUE(ListFolder((dir / "missing/").string()).empty());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace memkite
