// SPDX-License-Identifier: MIT
// A file the user keeps (a watch list, codes, a dump), written under a
// temporary name beside it and renamed into place only when it is whole and
// on the disk, so a crash, a full disk, an error or a cancel never leaves half
// a file under the real name.
//
// The temporary file is created exclusively under a short random name in the
// target's folder, never through a link someone planted there, and gets the
// mode (and, where the user may, the group) of the file it replaces. Only a
// regular file is replaced: a folder, a device, a FIFO, a socket or a symbolic
// link under the name is refused and left as it is.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/file_read.h"

namespace memkite {

// Whether a commit may replace a file under the real name.
enum class Replace : uint8_t {
  kAllowed,  // the file there, if any, is replaced
  kNever,    // the name must stay free: a file there at Open is refused, and
             // one that appears there before Commit is left as it is
};

class AtomicFile {
 public:
  explicit AtomicFile(FileSystem& fs = ProgramFileSystem()) : fs_(fs) {}
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  // Abandons the file when it was neither committed nor abandoned.
  ~AtomicFile();

  // Creates the temporary file beside `path` (the folder must exist). On
  // success returns true; on failure (the name is not a regular file, the
  // folder cannot be written) false with a message naming `path`.
  bool Open(const std::string& path, std::string* error, Replace replace = Replace::kAllowed);
  // Appends bytes. On failure (a full disk) returns false with a message;
  // the file is then only good for Abandon.
  bool Write(const void* data, size_t len, std::string* error);
  bool Write(std::string_view text, std::string* error) { return Write(text.data(), text.size(), error); }
  // Reads back or overwrites bytes already written, `offset` bytes into the
  // file (a dump that checks what it wrote). On failure returns false with a
  // message; the file is then only good for Abandon.
  bool ReadAt(uint64_t offset, void* data, size_t len, std::string* error);
  bool WriteAt(uint64_t offset, const void* data, size_t len, std::string* error);
  // Syncs the data to the disk, closes the file and renames it to its real
  // name, replacing what was there (with Replace::kNever: gives it the real
  // name only if that is still free). On failure (a failed sync or close, the
  // temporary name no longer the file written, the real name no longer a
  // regular file) returns false with a message, removes the temporary and
  // leaves the real name as it was.
  bool Commit(std::string* error);
  // Closes and removes the temporary file; the real name is untouched.
  void Abandon();

  const std::string& temp_path() const { return temp_; }

 private:
  bool Fail(const std::string& what, int err, std::string* error);
  bool CommitUnderFreeName(std::string* error);
  // The temporary file has its real name or is gone.
  void ForgetTemp();

  FileSystem& fs_;
  int fd_ = -1;
  std::string path_;
  std::string temp_;
  Replace replace_ = Replace::kAllowed;
  int cleanup_slot_ = -1;  // the temporary's slot in SignalCleanup

};

// Writes `contents` to `path` through an AtomicFile.
bool WriteFileAtomically(const std::string& path, std::string_view contents, std::string* error,
                         FileSystem& fs = ProgramFileSystem());
// Makes the folder and its parents (like mkdir -p). On failure returns false
// with a message.
bool MakeFolders(const std::string& folder, std::string* error);
// The file's own name: what follows the path's last '/' (all of it without
// one), for messages that have little room.
std::string BaseName(const std::string& path);

}  // namespace memkite
