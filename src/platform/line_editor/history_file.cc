// SPDX-License-Identifier: MIT
#include "platform/line_editor/history_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/folders.h"

namespace memkite {

namespace {

// Keeps the shell's entries in a text file that is read back in a bounded way. Load reads the
// tail, splits it into lines, trims the list to the newest entries and, once there are enough,
// passes them to CutBack to rewrite the file. Append makes the folders and adds one line at the
// end. The two share only the path and open the file anew on each call; an empty path turns both
// into no-ops.
constexpr off_t kReadAtMost = 1 << 20;

// mkdir -p for the file's folder.
void MakeFolderOf(const std::string& path) {
  // Starts at 1 so that the leading slash gives no empty name. For /a/b/history it makes /a, then
  // /a/b. Failures are passed over, since an existing folder is one of them and the open that
  // follows reports a real one.
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '/') (void)mkdir(path.substr(0, i).c_str(), 0700);
  }
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string DefaultHistoryPath(const char* xdg_state_home, const char* home) {
  const std::string folder = StateFolder(xdg_state_home, home);
  return folder.empty() ? folder : folder + "/history";
}

std::vector<std::string> HistoryFile::Load() {
  std::vector<std::string> lines;
  if (path_.empty()) return lines;
  const int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return lines;
  struct stat st {};
  std::string text;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const off_t from = st.st_size > kReadAtMost ? st.st_size - kReadAtMost : 0;
    text.resize(static_cast<size_t>(st.st_size - from));
    const ssize_t n = pread(fd, text.data(), text.size(), from);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    // A cut in the middle of a line: that line is dropped.
    if (from > 0) text.erase(0, text.find('\n') == std::string::npos ? text.size() : text.find('\n') + 1);
  }
  close(fd);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  if (lines.size() > keep_) {
    const bool cut = lines.size() >= 2 * keep_;
    lines.erase(lines.begin(), lines.end() - static_cast<ptrdiff_t>(keep_));
    if (cut) CutBack(lines);
  }
  return lines;
}

// Rewrites the file with the newest entries, through a new file renamed into
// place, so that a crash keeps the old history whole.
void HistoryFile::CutBack(const std::vector<std::string>& newest) {
  std::string text;
  for (const std::string& l : newest) text += l + "\n";
  const std::string temp = path_ + ".new";
  (void)unlink(temp.c_str());  // one left by a crash would block every later cut
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // Synced before the rename, so that the name does not come to stand for text not yet on disk.
  const bool ok = WriteAll(fd, text) && fsync(fd) == 0;
  close(fd);
  if (!ok || std::rename(temp.c_str(), path_.c_str()) != 0) std::remove(temp.c_str());
}

bool HistoryFile::Append(const std::string& line, std::string* error) {
  if (path_.empty()) return true;
  MakeFolderOf(path_);
  // A link in the file's place is not followed: the shell would append the
  // user's commands wherever it points.
  const int fd =
      open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    const bool link = errno == ELOOP;
    *error = "cannot keep the history in " + path_ + ": " +
             (link ? "a symbolic link (not followed)" : std::strerror(errno));
    return false;
  }
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // The history holds what the user typed: theirs alone, whatever mode an
  // older file had.
  if (ok && (st.st_mode & 077) != 0) ok = fchmod(fd, st.st_mode & 0700) == 0;
  if (ok) ok = WriteAll(fd, line + "\n");
  const int saved = errno;
  close(fd);
  if (!ok) {
    *error = "cannot keep the history in " + path_ + ": " +
             (S_ISREG(st.st_mode) ? std::strerror(saved) : "not a regular file");
    return false;
  }
  return true;
}

}  // namespace memkite
