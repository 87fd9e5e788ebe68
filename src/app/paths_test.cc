// SPDX-License-Identifier: MIT
#include "app/paths.h"

#include <gtest/gtest.h>

namespace memkite {
namespace {

// One rule for the link's name wherever it is shown or kept, and the
// program's own files from the same folders.
TEST(RunPaths, TheLinksNameAndTheProgramsFilesComeFromOnePlace) {
  // "simulator" is here because it only begins like "sim": the simulated console is "sim" alone or
  // "sim:" with a file.
  struct Case {
    const char* link;
    const char* kept;
    const char* prompt;
    bool simulated;
  } const cases[] = {
      {nullptr, "card", "card", false},
      {"", "card", "card", false},
      {"sim", "sim", "sim", true},
      {"sim:/tmp/game.bin", "sim:/tmp/game.bin", "sim", true},
      {"pcsxr:127.0.0.1:9000", "pcsxr:127.0.0.1:9000", "pcsxr", false},
      {"simulator", "simulator", "simulator", false},
  };
  for (const Case& c : cases) {
    const RunPaths p = PathsFor(c.link, "/data", "/home/u", "/state");
    // Streaming a null char pointer is undefined, so the null case is printed as a word.
    EXPECT_EQ(p.link, c.kept) << (c.link ? c.link : "null");
    EXPECT_EQ(p.prompt_name, c.prompt) << p.link;
    EXPECT_EQ(p.simulated, c.simulated) << p.link;
    EXPECT_EQ(p.data_folder, "/data/memkite") << p.link;
    // rfind from position 0 can match only at the start, which makes this a prefix check.
    EXPECT_EQ(p.watch_file.rfind("/data/memkite/", 0), 0u) << p.watch_file;
    // Seven characters are ".cheats"; without them both paths must share one stem.
    EXPECT_EQ(p.cheat_file.substr(0, p.cheat_file.size() - 7) + ".watch", p.watch_file) << "side by side";
  }
  // With no XDG folder the path falls back to the home folder, and "/tmp/game.bin" gives only
  // "game.bin" to the file names.
  const RunPaths home = PathsFor("sim:/tmp/game.bin", nullptr, "/home/u", nullptr);
  EXPECT_EQ(home.data_folder, "/home/u/.local/share/memkite");
  EXPECT_EQ(home.watch_file, "/home/u/.local/share/memkite/game.bin.watch");
  EXPECT_EQ(home.cheat_file, "/home/u/.local/share/memkite/game.bin.cheats");
  const RunPaths nowhere = PathsFor(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(nowhere.data_folder, "");
  EXPECT_EQ(nowhere.watch_file, "");
}

}  // namespace
}  // namespace memkite
