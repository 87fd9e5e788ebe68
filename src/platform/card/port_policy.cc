// SPDX-License-Identifier: MIT
#include "platform/card/port_policy.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/hex_text.h"
#include "platform/shown_text.h"

namespace memkite {
namespace {

std::string Hex4(int base) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(base) & 0xFFFFu);
  return text;
}

bool ParseBase(const std::string& word, int* base) {
  std::string_view digits = word;
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) digits.remove_prefix(2);
  uint64_t v = 0;
  if (!ParseHexDigits(digits, 4, 0xFFFF, &v)) return false;
  *base = static_cast<int>(v);
  return true;
}

constexpr const char kRightsNote[] =
    "MEMKITE runs with more rights than yours (a file capability or setuid), so it opens the "
    "card only at a base that root has listed in ";

}  // namespace

std::vector<int> ParsePortsFile(const std::string& content, std::string* warning) {
  std::vector<int> bases;
  std::string skipped;
  size_t skipped_count = 0;  // the first 20 are named, the rest counted
  size_t pos = 0;
  while (pos < content.size()) {
    size_t end = content.find('\n', pos);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(pos, end - pos);
    pos = end + 1;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
      size_t j = i;
      while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
      if (j > i) {
        const std::string word = line.substr(i, j - i);
        int base = 0;
        if (ParseBase(word, &base)) {
          bases.push_back(base);
        } else {
          if (++skipped_count <= 20) {
            skipped += (skipped.empty() ? "" : ", ") + ("\"" + ShownText(word.substr(0, 20)) + "\"");
          }
        }
      }
      i = j;
    }
  }
  if (!skipped.empty()) {
    *warning = std::string(kPortsFile) + ": skipped what is not a port base (up to four hex digits): " +
               skipped;
    if (skipped_count > 20) *warning += " and " + std::to_string(skipped_count - 20) + " more";
  }
  return bases;
}

bool WritableByOthers(const std::vector<PathOwner>& chain, std::string* why) {
  for (const PathOwner& e : chain) {
    const bool dir = S_ISDIR(e.mode);
    if (e.uid != 0) {
      *why = e.path + " belongs to user " + std::to_string(e.uid) + ", not root";
      return true;
    }
    // A link's own mode means nothing: only its owner may change it, and
    // whoever may write its folder replace it (the folder is judged too).
    if (S_ISLNK(e.mode)) continue;
    if (!dir && !S_ISREG(e.mode)) {
      *why = e.path + " is not a regular file";
      return true;
    }
    if ((e.mode & (S_IWGRP | S_IWOTH)) != 0 && !(dir && (e.mode & S_ISVTX) != 0)) {
      *why = e.path + " can be written by " +
             ((e.mode & S_IWOTH) != 0 ? "every user" : "the members of its group");
      return true;
    }
  }
  return false;
}

CardBaseVerdict CheckCardBase(int base, const Privilege& who, const PortsFile& ports) {
  CardBaseVerdict v;
  if (who.real_root || !who.elevated) {
    v.allowed = true;
    return v;
  }
  std::vector<int> bases;
  std::string source;  // how the list came about, for the refusal
  if (!ports.present) {
    bases = {kDefaultCardBase};
    source = std::string(kPortsFile) + " (missing, so only " + Hex4(kDefaultCardBase) +
             " is allowed)";
  } else if (std::string why; WritableByOthers(ports.chain, &why)) {
    bases = {kDefaultCardBase};
    v.warning = std::string("ignoring ") + kPortsFile + ": " + why +
                "; a list that others can change is no limit. Only " +
                Hex4(kDefaultCardBase) + " is allowed until root fixes it (chown root:root, chmod 644).";
    source = std::string(kPortsFile) + " (ignored, so only " + Hex4(kDefaultCardBase) +
             " is allowed)";
  } else {
    bases = ParsePortsFile(ports.content, &v.warning);
    source = kPortsFile;
  }
  if (std::find(bases.begin(), bases.end(), base) != bases.end()) {
    v.allowed = true;
    return v;
  }
  v.refusal = "refusing the card's port base " + Hex4(base) + ": " + kRightsNote + source +
              ". Ask the administrator to add " + Hex4(base) + " to " + kPortsFile +
              ", or run MEMKITE as root.";
  return v;
}

namespace {

bool HoldsAnyCapability() {
  __user_cap_header_struct header{};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  header.pid = 0;
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  for (const auto& d : data) {
    if (d.effective != 0 || d.permitted != 0) return true;
  }
  return false;
}

}  // namespace

Privilege CurrentPrivilege() {
  Privilege p;
  p.real_root = ::getuid() == 0;
  // AT_SECURE: the kernel started this program setuid, setgid or with file
  // capabilities. The id and capability checks also catch rights handed
  // down some other way (ambient capabilities, a saved set-user-ID).
  p.elevated = ::getauxval(AT_SECURE) != 0 || ::geteuid() != ::getuid() ||
               ::getegid() != ::getgid() || (!p.real_root && HoldsAnyCapability());
  return p;
}

namespace {

// Splits a path into its names, "" and "." left out.
void PushNames(const std::string& path, std::vector<std::string>* todo) {
  std::vector<std::string> names;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string name = path.substr(i, j - i);
    if (!name.empty() && name != ".") names.push_back(std::move(name));
    i = j + 1;
  }
  // `todo` is taken from the back: the first name goes last.
  todo->insert(todo->end(), names.rbegin(), names.rend());
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string Parent(const std::string& folder) {
  const size_t slash = folder.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
}

// An open folder and where it is.
struct Folder {
  int fd = -1;
  std::string path;
};

}  // namespace

PortsFile ReadPortsFile(const char* path) {
  // The path is walked one name at a time, each looked up in the folder
  // opened before it and never through a link: a link is read and its target
  // walked in turn. So every folder in which a name was looked up (whoever
  // can write one of them could have put another file or link under the
  // name) and every link taken is in the chain, judged as the very object
  // that was used, not as a name that may have changed since.
  PortsFile f;
  std::vector<PathOwner> folders;  // in the order they were used
  std::vector<PathOwner> links;
  auto note = [](std::vector<PathOwner>* list, const std::string& where, const struct stat& st) {
    for (const PathOwner& e : *list) {
      if (e.path == where) return;
    }
    list->push_back({where, static_cast<uint32_t>(st.st_uid), static_cast<uint32_t>(st.st_mode)});
  };
  auto open_root = [&](Folder* dir) {
    if (dir->fd >= 0) ::close(dir->fd);
    dir->fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    dir->path = "/";
    struct stat st {};
    if (dir->fd >= 0 && ::fstat(dir->fd, &st) == 0) note(&folders, "/", st);
    return dir->fd >= 0;
  };
  auto finish = [&](Folder* dir) {
    if (dir->fd >= 0) ::close(dir->fd);
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) f.chain.push_back(*it);
    f.chain.insert(f.chain.end(), links.begin(), links.end());
    return f;
  };

  std::vector<std::string> todo;
  if (path[0] != '/') {
    // Relative to the working folder (only tests name such a file).
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return f;
    PushNames(std::string(cwd) + "/" + path, &todo);
  } else {
    PushNames(path, &todo);
  }
  Folder dir;
  if (!open_root(&dir)) return finish(&dir);
  int links_taken = 0;
  while (!todo.empty()) {
    const std::string name = todo.back();
    todo.pop_back();
    if (name == "..") {
      const int up = ::openat(dir.fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
      struct stat st {};
      if (up < 0 || ::fstat(up, &st) != 0) {
        if (up >= 0) ::close(up);
        return finish(&dir);
      }
      ::close(dir.fd);
      dir.fd = up;
      dir.path = Parent(dir.path);
      note(&folders, dir.path, st);
      continue;
    }
    const int fd = ::openat(dir.fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      if (fd >= 0) ::close(fd);
      return finish(&dir);  // missing
    }
    const std::string where = Join(dir.path, name);
    if (S_ISLNK(st.st_mode)) {
      char target[4096];
      const ssize_t n = ::readlinkat(fd, "", target, sizeof target);
      ::close(fd);
      if (n <= 0 || static_cast<size_t>(n) >= sizeof target || ++links_taken > 40) {
        return finish(&dir);
      }
      note(&links, where, st);
      const std::string to(target, static_cast<size_t>(n));
      PushNames(to, &todo);
      if (to[0] == '/' && !open_root(&dir)) return finish(&dir);
      continue;
    }
    if (!todo.empty()) {
      if (!S_ISDIR(st.st_mode)) {
        ::close(fd);
        return finish(&dir);
      }
      ::close(dir.fd);
      dir.fd = fd;
      dir.path = where;
      note(&folders, where, st);
      continue;
    }
    ::close(fd);
    // The file itself, opened where the walk found it. A FIFO or a device is
    // not read (O_NONBLOCK: a FIFO does not hold up the start); its kind
    // makes the chain refuse it.
    const int file = ::openat(dir.fd, name.c_str(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file < 0 || ::fstat(file, &st) != 0) {
      if (file >= 0) ::close(file);
      return finish(&dir);
    }
    f.present = true;
    folders.push_back({where, static_cast<uint32_t>(st.st_uid), static_cast<uint32_t>(st.st_mode)});
    if (S_ISREG(st.st_mode)) {
      char buf[4096];
      while (f.content.size() < 65536) {
        const ssize_t n = ::read(file, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          f.present = false;
          break;
        }
        if (n == 0) break;
        f.content.append(buf, static_cast<size_t>(n));
      }
    }
    ::close(file);
    return finish(&dir);
  }
  return finish(&dir);  // the path named a folder
}

namespace {

class RealRights final : public RightsCalls {
 public:
  uid_t Getuid() override { return ::getuid(); }
  gid_t Getgid() override { return ::getgid(); }
  int Setresgid(gid_t r, gid_t e, gid_t s) override { return ::setresgid(r, e, s); }
  int Setresuid(uid_t r, uid_t e, uid_t s) override { return ::setresuid(r, e, s); }
  int ClearCapabilities() override {
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    return static_cast<int>(::syscall(SYS_capset, &header, none));
  }
};

}  // namespace

RightsCalls& RealRightsCalls() {
  static RealRights real;
  return real;
}

bool DropExtraPrivileges(std::string* error, RightsCalls& calls) {
  const gid_t gid = calls.Getgid();
  const uid_t uid = calls.Getuid();
  // The group first: once the user ids are the user's, the group ids could
  // no longer be changed.
  if (calls.Setresgid(gid, gid, gid) != 0 || calls.Setresuid(uid, uid, uid) != 0) {
    *error = std::string("cannot give up the extra rights: ") + std::strerror(errno);
    return false;
  }
  if (uid != 0 && calls.ClearCapabilities() != 0) {
    *error = std::string("cannot give up the capabilities: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace memkite
