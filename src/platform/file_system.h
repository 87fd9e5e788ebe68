// SPDX-License-Identifier: MIT
// The file calls behind the files the program saves and reads (dumps, watch
// lists, codes, loads, command files). Abstract so that a test can break one
// call (a full disk, a failing fsync) or step in between two of them; the
// real one is RealFileSystem(). FileSystemWrapper forwards every call, so a
// test overrides just the one it breaks.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace memkite {

struct FileSystem {
  virtual ~FileSystem() = default;
  // Each does what the POSIX call of its name does and returns what it
  // returns: on failure -1 with errno set.
  virtual int Open(const char* path, int flags, mode_t mode) = 0;
  virtual ssize_t Read(int fd, void* data, size_t len) = 0;
  virtual ssize_t Write(int fd, const void* data, size_t len) = 0;
  virtual ssize_t Pread(int fd, void* data, size_t len, off_t offset) = 0;
  virtual ssize_t Pwrite(int fd, const void* data, size_t len, off_t offset) = 0;
  virtual int Fsync(int fd) = 0;
  virtual int Close(int fd) = 0;
  virtual int Fstat(int fd, struct stat* st) = 0;
  virtual int Lstat(const char* path, struct stat* st) = 0;
  virtual int Fchmod(int fd, mode_t mode) = 0;
  virtual int Fchown(int fd, uid_t uid, gid_t gid) = 0;
  virtual int Rename(const char* from, const char* to) = 0;
  // A second name for a file (link(2)): fails with EEXIST when `to` exists.
  virtual int Link(const char* from, const char* to) = 0;
  virtual int Unlink(const char* path) = 0;
  // 64 unpredictable bits, for the names of temporary files.
  virtual uint64_t Random() = 0;
};

// The machine's own calls.
FileSystem& RealFileSystem();

// What the program's files go through: RealFileSystem() unless a harness put
// another in its place (the key fuzzer keeps every file in a scratch
// folder). SetProgramFileSystem(nullptr) puts the real one back.
FileSystem& ProgramFileSystem();
void SetProgramFileSystem(FileSystem* fs);

class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(FileSystem& target = RealFileSystem()) : target_(target) {}
  int Open(const char* path, int flags, mode_t mode) override { return target_.Open(path, flags, mode); }
  ssize_t Read(int fd, void* data, size_t len) override { return target_.Read(fd, data, len); }
  ssize_t Write(int fd, const void* data, size_t len) override { return target_.Write(fd, data, len); }
  ssize_t Pread(int fd, void* data, size_t len, off_t offset) override {
    return target_.Pread(fd, data, len, offset);
  }
  ssize_t Pwrite(int fd, const void* data, size_t len, off_t offset) override {
    return target_.Pwrite(fd, data, len, offset);
  }
  int Fsync(int fd) override { return target_.Fsync(fd); }
  int Close(int fd) override { return target_.Close(fd); }
  int Fstat(int fd, struct stat* st) override { return target_.Fstat(fd, st); }
  int Lstat(const char* path, struct stat* st) override { return target_.Lstat(path, st); }
  int Fchmod(int fd, mode_t mode) override { return target_.Fchmod(fd, mode); }
  int Fchown(int fd, uid_t uid, gid_t gid) override { return target_.Fchown(fd, uid, gid); }
  int Rename(const char* from, const char* to) override { return target_.Rename(from, to); }
  int Link(const char* from, const char* to) override { return target_.Link(from, to); }
  int Unlink(const char* path) override { return target_.Unlink(path); }
  uint64_t Random() override { return target_.Random(); }

 private:
  FileSystem& target_;
};

}  // namespace memkite
