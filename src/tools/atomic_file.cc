// SPDX-License-Identifier: MIT
#include "tools/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace memkite {

namespace {

// Builds a file under a temporary name and renames it onto the real path once its bytes are
// complete. An AtomicFile goes through Open, then Write as often as needed, then Commit. A
// non-null file_ means the temporary is open, and a non-empty temp_ means Abandon still has a name
// to remove. Commit abandons by itself when it fails, while after a failed Write that is left to
// the caller or the destructor. The free functions beside it report the same way, with false and a
// message in *error.
std::string Reason(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

AtomicFile::~AtomicFile() { Abandon(); }

bool AtomicFile::Open(const std::string& path, std::string* error) {
  Abandon();
  path_ = path;
  // The process id keeps two programs writing the same name apart.
  temp_ = path + ".tmp" + std::to_string(static_cast<long>(getpid()));
  file_ = std::fopen(temp_.c_str(), "wb");
  if (file_ == nullptr) {
    *error = Reason("cannot write", temp_);
    // Nothing was created, so the name is forgotten and Abandon has nothing to remove.
    temp_.clear();
    return false;
  }
  return true;
}

bool AtomicFile::Write(const void* data, size_t len, std::string* error) {
  if (file_ == nullptr) {
    *error = "cannot write " + path_ + ": not open";
    return false;
  }
  if (len != 0 && std::fwrite(data, 1, len, file_) != len) {
    *error = Reason("cannot write", temp_);
    return false;
  }
  return true;
}

bool AtomicFile::Commit(std::string* error) {
  if (file_ == nullptr) {
    *error = "cannot write " + path_ + ": not open";
    return false;
  }
  // The data must reach the disk before the rename, or a crash could leave the real name on
  // missing contents.
  const bool flushed = std::fflush(file_) == 0 && fsync(fileno(file_)) == 0;
  const bool closed = std::fclose(file_) == 0;
  // fclose gives up the stream even when it fails, so Abandon must not close it again.
  file_ = nullptr;
  if (!flushed || !closed) {
    *error = Reason("cannot write", temp_);
    Abandon();
    return false;
  }
  if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
    *error = Reason("cannot rename the new file to", path_);
    Abandon();
    return false;
  }
  temp_.clear();
  return true;
}

void AtomicFile::Abandon() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temp_.empty()) {
    std::remove(temp_.c_str());
    temp_.clear();
  }
}

bool WriteFileAtomically(const std::string& path, std::string_view contents, std::string* error) {
  AtomicFile f;
  return f.Open(path, error) && f.Write(contents, error) && f.Commit(error);
}

bool ReadWholeFile(const std::string& path, std::string* contents, std::string* error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = Reason("cannot read", path);
    return false;
  }
  std::string data;
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.append(chunk, n);
  // fread returns 0 both at the end and on an error; only ferror tells them apart.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    *error = Reason("cannot read", path);
    return false;
  }
  *contents = std::move(data);
  return true;
}

bool MakeFolders(const std::string& folder, std::string* error) {
  if (folder.empty()) return true;
  // Starting at 1 skips a leading slash: "/a/b" makes "/a", then "/a/b".
  for (size_t i = 1; i <= folder.size(); ++i) {
    if (i != folder.size() && folder[i] != '/') continue;
    const std::string part = folder.substr(0, i);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
      *error = Reason("cannot make the folder", part);
      return false;
    }
  }
  return true;
}

}  // namespace memkite
