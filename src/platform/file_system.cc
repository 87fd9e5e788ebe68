// SPDX-License-Identifier: MIT
#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace memkite {

namespace {

// Passes file operations straight to the system and chooses the FileSystem that the program's code
// gets by default. ProgramFileSystem returns the one given to SetProgramFileSystem, or the shared
// Real while none is set. Results and errno come back untouched, so callers deal with EINTR and
// short transfers themselves.
class Real final : public FileSystem {
 public:
  int Open(const char* path, int flags, mode_t mode) override { return ::open(path, flags, mode); }
  ssize_t Read(int fd, void* data, size_t len) override { return ::read(fd, data, len); }
  ssize_t Write(int fd, const void* data, size_t len) override { return ::write(fd, data, len); }
  ssize_t Pread(int fd, void* data, size_t len, off_t offset) override {
    return ::pread(fd, data, len, offset);
  }
  ssize_t Pwrite(int fd, const void* data, size_t len, off_t offset) override {
    return ::pwrite(fd, data, len, offset);
  }
  int Fsync(int fd) override { return ::fsync(fd); }
  int Close(int fd) override { return ::close(fd); }
  int Fstat(int fd, struct stat* st) override { return ::fstat(fd, st); }
  int Lstat(const char* path, struct stat* st) override { return ::lstat(path, st); }
  int Fchmod(int fd, mode_t mode) override { return ::fchmod(fd, mode); }
  int Fchown(int fd, uid_t uid, gid_t gid) override { return ::fchown(fd, uid, gid); }
  int Rename(const char* from, const char* to) override { return std::rename(from, to); }
  int Link(const char* from, const char* to) override { return ::link(from, to); }
  int Unlink(const char* path) override { return ::unlink(path); }
  uint64_t Random() override {
    uint64_t bits = 0;
    // GRND_NONBLOCK makes this fail rather than wait for entropy; anything but all eight bytes
    // takes the fallback.
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits)) {
      return bits;
    }
    // No entropy yet (very early boot): the clock and the process still make
    // a name that the exclusive create checks.
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    // The product wraps modulo 2^64 and is formed before the XOR, so two processes reading the
    // same tick still get different values.
    return static_cast<uint64_t>(now) * 0x9E3779B97F4A7C15u ^ static_cast<uint64_t>(::getpid());
  }
};

}  // namespace

FileSystem& RealFileSystem() {
  // Built on the first call, which C++ makes thread-safe.
  static Real real;
  return real;
}

namespace {
FileSystem* g_program = nullptr;
}  // namespace

FileSystem& ProgramFileSystem() { return g_program != nullptr ? *g_program : RealFileSystem(); }

// The pointer is kept, not owned: fs must outlive its use here, and null brings the real one back.
void SetProgramFileSystem(FileSystem* fs) { g_program = fs; }

}  // namespace memkite
