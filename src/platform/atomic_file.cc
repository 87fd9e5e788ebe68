// SPDX-License-Identifier: MIT
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/signal_cleanup.h"

namespace memkite {

namespace {

// The folder part of `path` with its slash ("dir/" or ""), so that the
// temporary file lies on the same file system as the target.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A hidden name of 17 characters: it fits beside any name the folder can
// hold, whatever the length of the target's own name.
std::string TempName(uint64_t bits) {
  static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz234567";
  std::string name = ".memkite-";
  for (int i = 0; i < 8; ++i, bits >>= 5) name += kDigits[bits & 31];
  return name;
}

std::string NotReplaced(const std::string& path, mode_t mode) {
  return "cannot write " + path + ": it is " + FileKindName(mode) +
         ", not a regular file; it was left as it is";
}

}  // namespace

AtomicFile::~AtomicFile() { Abandon(); }

void AtomicFile::ForgetTemp() {
  temp_.clear();
  SignalCleanup::RemoveFile(cleanup_slot_);
  cleanup_slot_ = -1;
}

bool AtomicFile::Fail(const std::string& what, int err, std::string* error) {
  *error = what + " " + path_ + ": " + std::strerror(err);
  Abandon();
  return false;
}

bool AtomicFile::Open(const std::string& path, std::string* error, Replace replace) {
  Abandon();
  path_ = path;
  replace_ = replace;
  struct stat old {};
  bool replaces = false;
  if (fs_.Lstat(path.c_str(), &old) == 0) {
    if (!S_ISREG(old.st_mode)) {
      *error = NotReplaced(path, old.st_mode);
      return false;
    }
    if (replace == Replace::kNever) {
      *error = "cannot write " + path + ": it is there already";
      return false;
    }
    replaces = true;
  } else if (errno != ENOENT) {
    return Fail("cannot write", errno, error);
  }
  // A new file gets the usual 0666 less the umask; one that replaces a file
  // is made private first and then given that file's mode.
  const mode_t create_mode = replaces ? 0600 : 0666;
  const std::string folder = FolderOf(path);
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    const std::string temp = folder + TempName(fs_.Random());
    // O_EXCL|O_NOFOLLOW: a name someone else made first, link or file, is
    // never opened; another random name is tried.
    const int fd = fs_.Open(temp.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                            create_mode);
    if (fd >= 0) {
      fd_ = fd;
      temp_ = temp;
      // Removed should a signal end the program before the file is whole.
      cleanup_slot_ = SignalCleanup::AddFile(temp_.c_str());
    } else if (errno != EEXIST) {
      return Fail("cannot write", errno, error);
    }
  }
  if (fd_ < 0) return Fail("cannot write", EEXIST, error);
  if (replaces) {
    // The group where the user may give it (a member of it); the owner
    // stays the user's. Without that right the file keeps the user's group.
    (void)fs_.Fchown(fd_, static_cast<uid_t>(-1), old.st_gid);
    if (fs_.Fchmod(fd_, old.st_mode & 0777) != 0) return Fail("cannot write", errno, error);
  }
  return true;
}

bool AtomicFile::Write(const void* data, size_t len, std::string* error) {
  if (fd_ < 0) {
    *error = "cannot write " + path_ + ": not open";
    return false;
  }
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    const ssize_t n = fs_.Write(fd_, p, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail("cannot write", n < 0 ? errno : ENOSPC, error);
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

bool AtomicFile::ReadAt(uint64_t offset, void* data, size_t len, std::string* error) {
  if (fd_ < 0) {
    *error = "cannot read back " + path_ + ": not open";
    return false;
  }
  char* p = static_cast<char*>(data);
  while (len > 0) {
    const ssize_t n = fs_.Pread(fd_, p, len, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail("cannot read back", n < 0 ? errno : EIO, error);
    p += n;
    len -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

bool AtomicFile::WriteAt(uint64_t offset, const void* data, size_t len, std::string* error) {
  if (fd_ < 0) {
    *error = "cannot write " + path_ + ": not open";
    return false;
  }
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    const ssize_t n = fs_.Pwrite(fd_, p, len, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail("cannot write", n < 0 ? errno : ENOSPC, error);
    p += n;
    len -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

bool AtomicFile::Commit(std::string* error) {
  if (fd_ < 0) {
    *error = "cannot write " + path_ + ": not open";
    return false;
  }
  struct stat mine {};
  if (fs_.Fsync(fd_) != 0 || fs_.Fstat(fd_, &mine) != 0) return Fail("cannot write", errno, error);
  const int fd = fd_;
  fd_ = -1;
  if (fs_.Close(fd) != 0) return Fail("cannot write", errno, error);
  // What is renamed must be the file written: a link or file put under the
  // temporary name meanwhile is not moved over the target.
  struct stat now {};
  if (fs_.Lstat(temp_.c_str(), &now) != 0 || now.st_dev != mine.st_dev ||
      now.st_ino != mine.st_ino) {
    *error = "cannot write " + path_ + ": its temporary file " + temp_ +
             " was replaced while it was written; " + path_ + " was left as it was";
    Abandon();
    return false;
  }
  if (fs_.Lstat(path_.c_str(), &now) == 0 && !S_ISREG(now.st_mode)) {
    *error = NotReplaced(path_, now.st_mode);
    Abandon();
    return false;
  }
  if (replace_ == Replace::kNever) return CommitUnderFreeName(error);
  if (fs_.Rename(temp_.c_str(), path_.c_str()) != 0) {
    return Fail("cannot rename the new file to", errno, error);
  }
  ForgetTemp();
  return true;
}

bool AtomicFile::CommitUnderFreeName(std::string* error) {
  const std::string appeared =
      "cannot write " + path_ + ": a file of that name appeared while it was written; it was left as it was";
  // A second name for the file, which the system gives only while the name
  // is free; then the temporary name goes.
  if (fs_.Link(temp_.c_str(), path_.c_str()) == 0) {
    (void)fs_.Unlink(temp_.c_str());
    ForgetTemp();
    return true;
  }
  const int err = errno;
  struct stat now {};
  if (err == EEXIST || fs_.Lstat(path_.c_str(), &now) == 0) {
    *error = appeared;
    Abandon();
    return false;
  }
  // A file system without hard links (FAT, some network and FUSE ones): the
  // rename, the name found free just before.
  if (err != EPERM && err != EOPNOTSUPP && err != ENOSYS && err != EXDEV && err != EMLINK) {
    return Fail("cannot give the new file the name", err, error);
  }
  if (fs_.Rename(temp_.c_str(), path_.c_str()) != 0) {
    return Fail("cannot rename the new file to", errno, error);
  }
  ForgetTemp();
  return true;
}

void AtomicFile::Abandon() {
  if (fd_ >= 0) {
    fs_.Close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    fs_.Unlink(temp_.c_str());
    ForgetTemp();
  }
}

bool WriteFileAtomically(const std::string& path, std::string_view contents, std::string* error,
                         FileSystem& fs) {
  AtomicFile f(fs);
  return f.Open(path, error) && f.Write(contents, error) && f.Commit(error);
}

bool MakeFolders(const std::string& folder, std::string* error) {
  if (folder.empty()) return true;
  for (size_t i = 1; i <= folder.size(); ++i) {
    if (i != folder.size() && folder[i] != '/') continue;
    const std::string part = folder.substr(0, i);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
      *error = "cannot make the folder " + part + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace memkite
