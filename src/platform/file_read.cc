// SPDX-License-Identifier: MIT
#include "platform/file_read.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

namespace memkite {

namespace {

std::string SizeText(uint64_t bytes) {
  std::string text = std::to_string(bytes) + " bytes";
  if (bytes >= (uint64_t{1} << 20) && bytes % (uint64_t{1} << 20) == 0) {
    return std::to_string(bytes >> 20) + " MiB (" + text + ")";
  }
  return text;
}

std::string TooLarge(const std::string& path, const ReadBound& bound) {
  return "cannot read " + path + ": it is larger than " + SizeText(bound.bytes) +
         ", the most MEMKITE reads from " + bound.kind;
}

}  // namespace

const char* FileKindName(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a regular file";
}

int OpenForReading(const std::string& path, const ReadBound& bound, uint64_t* size,
                   std::string* error, FileSystem& fs) {
  // O_NONBLOCK: opening a FIFO with no writer returns at once (and is then
  // refused below) instead of waiting for a writer that may never come.
  const int fd = fs.Open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
  if (fd < 0) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return -1;
  }
  struct stat st {};
  if (fs.Fstat(fd, &st) != 0) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    fs.Close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = "cannot read " + path + ": it is " + FileKindName(st.st_mode) + ", not a file";
    fs.Close(fd);
    return -1;
  }
  if (static_cast<uint64_t>(st.st_size) > bound.bytes) {
    *error = TooLarge(path, bound);
    fs.Close(fd);
    return -1;
  }
  *size = static_cast<uint64_t>(st.st_size);
  return fd;
}

bool ReadWholeFile(const std::string& path, std::string* contents, std::string* error,
                   const ReadBound& bound, FileSystem& fs) {
  uint64_t size = 0;
  const int fd = OpenForReading(path, bound, &size, error, fs);
  if (fd < 0) return false;
  std::string data;
  data.reserve(static_cast<size_t>(size));
  char chunk[65536];
  bool ok = true;
  // The file may grow while it is read: the bound holds for what is read,
  // not only for the size it had when opened.
  while (true) {
    const ssize_t n = fs.Read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = "cannot read " + path + ": " + std::strerror(errno);
      ok = false;
      break;
    }
    if (n == 0) break;
    if (data.size() + static_cast<size_t>(n) > bound.bytes) {
      *error = TooLarge(path, bound);
      ok = false;
      break;
    }
    data.append(chunk, static_cast<size_t>(n));
  }
  fs.Close(fd);
  if (ok) *contents = std::move(data);
  return ok;
}

}  // namespace memkite
