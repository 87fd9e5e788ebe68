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

namespace memkite {
namespace {

std::string Hex4(int base) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(base) & 0xFFFFu);
  return text;
}

bool ParseBase(const std::string& word, int* base) {
  size_t i = 0;
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) i = 2;
  const size_t digits = word.size() - i;
  if (digits == 0 || digits > 4) return false;
  int v = 0;
  for (; i < word.size(); ++i) {
    const char c = word[i];
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return false;
    }
    v = v * 16 + d;
  }
  *base = v;
  return true;
}

constexpr const char kRightsNote[] =
    "MEMKITE runs with more rights than yours (a file capability or setuid), so it opens the "
    "card only at a base that root has listed in ";

}  // namespace

std::vector<int> ParsePortsFile(const std::string& content, std::string* warning) {
  std::vector<int> bases;
  std::string skipped;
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
          skipped += (skipped.empty() ? "" : ", ") + ("\"" + word.substr(0, 20) + "\"");
        }
      }
      i = j;
    }
  }
  if (!skipped.empty()) {
    *warning = std::string(kPortsFile) + ": skipped what is not a port base (up to four hex digits): " +
               skipped;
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

PortsFile ReadPortsFile(const char* path) {
  PortsFile f;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return f;
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    f.chain.push_back({path, static_cast<uint32_t>(st.st_uid), static_cast<uint32_t>(st.st_mode)});
    char buf[4096];
    f.present = true;
    while (f.content.size() < 65536) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        f.present = false;
        break;
      }
      if (n == 0) break;
      f.content.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  std::string dir = path;
  while (true) {
    const size_t slash = dir.find_last_of('/');
    if (slash == std::string::npos) break;
    dir = slash == 0 ? "/" : dir.substr(0, slash);
    struct stat ds {};
    if (::stat(dir.c_str(), &ds) == 0) {
      f.chain.push_back({dir, static_cast<uint32_t>(ds.st_uid), static_cast<uint32_t>(ds.st_mode)});
    }
    if (dir == "/") break;
  }
  return f;
}

bool DropExtraPrivileges(std::string* error) {
  const gid_t gid = ::getgid();
  const uid_t uid = ::getuid();
  if (::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0) {
    *error = std::string("cannot give up the extra rights: ") + std::strerror(errno);
    return false;
  }
  if (uid != 0) {
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capset, &header, none) != 0) {
      *error = std::string("cannot give up the capabilities: ") + std::strerror(errno);
      return false;
    }
  }
  return true;
}

}  // namespace memkite
