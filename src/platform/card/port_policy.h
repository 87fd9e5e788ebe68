// SPDX-License-Identifier: MIT
// Which I/O bases the card may be opened at. A MEMKITE that holds more rights
// than the user who runs it (a file capability such as cap_sys_rawio, or
// setuid) must not become a way to poke at any port of the machine (disk,
// interrupt and timer controllers), so it only opens the bases that root has
// listed in the ports file. Root, and a user without extra rights (whom the
// kernel stops anyway), may name any base.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace memkite {

inline constexpr int kDefaultCardBase = 0x0310;
inline constexpr const char kPortsFile[] = "/etc/memkite/ports";

// Who runs the program.
struct Privilege {
  bool real_root = false;  // the real user is root
  bool elevated = false;   // more rights than the real user: setuid, setgid, a capability
};

// One entry on the way to the ports file (a folder, a link or the file
// itself), as the walk to it saw it.
struct PathOwner {
  std::string path;
  uint32_t uid = 0;
  uint32_t mode = 0;  // st_mode
};

// The ports file and the folders that hold it.
struct PortsFile {
  bool present = false;          // the file could be opened and read
  std::string content;           // what it says, when present
  // The file itself (when it was found), then every folder a name was looked
  // up in, the last one used first and / last, then every link taken.
  std::vector<PathOwner> chain;
};

struct CardBaseVerdict {
  bool allowed = false;
  std::string refusal;  // when not allowed: why, for standard error
  std::string warning;  // allowed or not: a ports file ignored, or a line not understood
};

// The bases a ports file lists: hex numbers of up to four digits (an "0x"
// before them is allowed), separated by blanks or line breaks; "#" starts a
// comment to the end of its line. Anything else is skipped and named in
// *warning (one text for all such words).
std::vector<int> ParsePortsFile(const std::string& content, std::string* warning);

// Whether anyone but root can change what `chain` leads to: an entry owned by
// another user, or writable by its group or by everyone (a folder with the
// sticky bit, owned by root, is safe: nobody can replace root's file in it;
// a link's mode bits mean nothing, only its owner counts), or a file that is
// not a regular file (a FIFO, a device). *why names the first such entry.
bool WritableByOthers(const std::vector<PathOwner>& chain, std::string* why);

// The decision for opening the card at `base`:
//   root, or no extra rights: allowed, the ports file is not looked at;
//   extra rights: allowed only for a base the ports file lists; a missing
//   file allows only 0x0310, and so does a file that anyone but root could
//   have written (ignored, with a warning).
CardBaseVerdict CheckCardBase(int base, const Privilege& who, const PortsFile& ports);

// This process's rights.
Privilege CurrentPrivilege();

// Reads the ports file at `path`, walking the path a name at a time without
// following a link blindly: each link is read and its target walked, so the
// chain holds every folder and link the file was really reached through and
// the file as it was opened. A FIFO or a device there is not read (and the
// chain refuses it). Missing, a loop of links, or unreadable: not present.
PortsFile ReadPortsFile(const char* path);

// The kernel calls that give rights up; tests record them.
struct RightsCalls {
  virtual ~RightsCalls() = default;
  virtual uid_t Getuid() = 0;
  virtual gid_t Getgid() = 0;
  virtual int Setresgid(gid_t r, gid_t e, gid_t s) = 0;
  virtual int Setresuid(uid_t r, uid_t e, uid_t s) = 0;
  // capset(2) with no capability in any set.
  virtual int ClearCapabilities() = 0;
};
RightsCalls& RealRightsCalls();

// Gives up every right beyond the real user's for good (group ids first,
// then user ids, then every capability unless the real user is root), once
// the card's ports are granted. Returns false with a message in *error when
// any of the calls fails.
bool DropExtraPrivileges(std::string* error, RightsCalls& calls = RealRightsCalls());

}  // namespace memkite
