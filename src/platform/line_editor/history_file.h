// SPDX-License-Identifier: MIT
// The shell's history on disk: a plain text file, one line an entry, the
// newest last, appended to as lines are entered so that two shells at once
// both keep theirs.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace memkite {

// STATE/memkite/history, where STATE is `xdg_state_home` when it is an
// absolute path, else `home`/.local/state. Empty when neither is known.
std::string DefaultHistoryPath(const char* xdg_state_home, const char* home);

class HistoryFile {
 public:
  // `keep`: the most entries Load gives; the file is cut back to them when it
  // has grown to twice as many.
  explicit HistoryFile(std::string path, size_t keep = 1000) : path_(std::move(path)), keep_(keep) {}

  // The newest `keep` entries, oldest first; none when the file is missing
  // or is not a regular file. Only the file's last MiB is read.
  std::vector<std::string> Load();
  // Appends one entry, making the folder (mode 0700) and the file (0600)
  // when missing. On failure returns false with a message naming the file.
  bool Append(const std::string& line, std::string* error);

  const std::string& path() const { return path_; }

 private:
  void CutBack(const std::vector<std::string>& newest);

  std::string path_;
  size_t keep_;
};

}  // namespace memkite
