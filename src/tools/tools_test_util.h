// SPDX-License-Identifier: MIT
// For the tools' tests: a fresh folder of its own under the test temp folder.
#pragma once
#include <gtest/gtest.h>
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "link/link.h"

namespace memkite {

class TempFolder {
 public:
  TempFolder() {
    std::string base = ::testing::TempDir();
    if (base.empty() || base.back() != '/') base += '/';
    std::string pattern = base + "memkite-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) != nullptr) path_ = buf.data();
  }
  ~TempFolder() {
    for (const std::string& name : Names()) std::remove((path_ + "/" + name).c_str());
    rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // The names in the folder (not recursive), for "nothing else left behind".
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(path_.c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
      }
      closedir(d);
    }
    return names;
  }

 private:
  std::string path_;
};

// One read command as it went over the link: its address and length.
struct ReadCmd {
  uint32_t adr;
  uint32_t len;
  bool operator==(const ReadCmd&) const = default;
};

// Every command on the link, in order: the reads with their address and
// length, any other command as {code, 0xFFFFFFFF}.
inline std::vector<ReadCmd> Commands(const std::vector<uint8_t>& w) {
  std::vector<ReadCmd> out;
  for (size_t i = 0; i + 4 < w.size(); ++i) {
    if (!(w[i] == 0x00 && w[i + 1] == 0x69 && w[i + 2] == 0x69 && w[i + 3] == 0x6E)) continue;
    const uint8_t code = w[i + 4];
    if (code == kCmdRead && i + 17 <= w.size()) {
      auto word = [&](size_t at) {
        return (uint32_t{w[at]} << 24) | (uint32_t{w[at + 1]} << 16) | (uint32_t{w[at + 2]} << 8) |
               w[at + 3];
      };
      const uint32_t len = word(i + 13);
      out.push_back({word(i + 9), len});
      i += 16 + len;  // over the data requests, which may hold anything
    } else {
      out.push_back({code, 0xFFFFFFFF});
      i += 4;
    }
  }
  return out;
}

inline void WriteTestFile(const std::string& path, const std::string& contents) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(contents.data(), 1, contents.size(), f);
  std::fclose(f);
}

}  // namespace memkite
