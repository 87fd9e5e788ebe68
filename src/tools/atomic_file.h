// SPDX-License-Identifier: MIT
// A file the user keeps (a watch list, codes, a dump), written under a
// temporary name beside it and renamed into place only when it is whole, so a
// crash, an error or a cancel never leaves half a file under the real name.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace memkite {

class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  // Abandons the file when it was neither committed nor abandoned.
  ~AtomicFile();

  // Creates the temporary file beside `path` (the folder must exist). On
  // success returns true; on failure false with a message naming the file.
  bool Open(const std::string& path, std::string* error);
  // Appends bytes. On failure returns false with a message; the file is then
  // only good for Abandon.
  bool Write(const void* data, size_t len, std::string* error);
  bool Write(std::string_view text, std::string* error) { return Write(text.data(), text.size(), error); }
  // Flushes, closes and renames the file to its real name, replacing what was
  // there. On failure returns false with a message and removes the temporary.
  bool Commit(std::string* error);
  // Closes and removes the temporary file; the real name is untouched.
  void Abandon();

  const std::string& temp_path() const { return temp_; }

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  std::string temp_;
};

// Writes `contents` to `path` through an AtomicFile.
bool WriteFileAtomically(const std::string& path, std::string_view contents, std::string* error);
// Reads a whole file. On failure returns false with a message naming it.
bool ReadWholeFile(const std::string& path, std::string* contents, std::string* error);
// Makes the folder and its parents (like mkdir -p). On failure returns false
// with a message.
bool MakeFolders(const std::string& folder, std::string* error);

}  // namespace memkite
