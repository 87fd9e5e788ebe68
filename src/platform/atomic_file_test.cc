// SPDX-License-Identifier: MIT
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include <gtest/gtest.h>

#include "testing/temp_folder.h"

namespace memkite {
namespace {

std::string Contents(const std::string& path) {
  std::string text, error;
  EXPECT_TRUE(ReadWholeFile(path, &text, &error)) << error;
  return text;
}

// The names in `dir` other than `known`: the temporary file while a save
// runs, nothing after it.
std::vector<std::string> Others(const TempFolder& dir, std::vector<std::string> known) {
  std::vector<std::string> names = dir.Names(), out;
  for (const std::string& n : names) {
    if (std::find(known.begin(), known.end(), n) == known.end()) out.push_back(n);
  }
  return out;
}

// Breaks one call of the file system, with errno `err`, and counts the calls.
class BrokenCall : public FileSystemWrapper {
 public:
  enum Call { kNone, kWrite, kShortWrite, kFsync, kClose, kRename, kOpen, kFchmod };
  BrokenCall(Call call, int err) : call_(call), err_(err) {}
  int Open(const char* path, int flags, mode_t mode) override {
    if (call_ == kOpen) return Fail();
    return FileSystemWrapper::Open(path, flags, mode);
  }
  ssize_t Write(int fd, const void* data, size_t len) override {
    if (call_ == kWrite) return Fail();
    // A disk that takes one byte and then no more.
    if (call_ == kShortWrite) return written_++ == 0 ? FileSystemWrapper::Write(fd, data, 1) : 0;
    return FileSystemWrapper::Write(fd, data, len);
  }
  int Fsync(int fd) override { return call_ == kFsync ? Fail() : FileSystemWrapper::Fsync(fd); }
  int Close(int fd) override {
    const int r = FileSystemWrapper::Close(fd);  // the descriptor goes either way
    return call_ == kClose ? Fail() : r;
  }
  int Rename(const char* from, const char* to) override {
    return call_ == kRename ? Fail() : FileSystemWrapper::Rename(from, to);
  }
  int Fchmod(int fd, mode_t mode) override {
    return call_ == kFchmod ? Fail() : FileSystemWrapper::Fchmod(fd, mode);
  }

 private:
  int Fail() {
    errno = err_;
    return -1;
  }
  Call call_;
  int err_;
  int written_ = 0;
};

// Every failure on the way keeps the old file whole and leaves nothing
// behind; none is taken for success. (A flush or sync whose error was not
// checked once reported a dump on a full disk as done and replaced the old
// file with an empty one.)
TEST(AtomicFileTest, EveryFailedStepKeepsTheOldFile) {
  struct Case {
    const char* name;
    BrokenCall::Call call;
    int err;
    const char* message;
  };
  const Case cases[] = {
      {"a full disk on write", BrokenCall::kWrite, ENOSPC, "No space left on device"},
      {"a disk that stops taking bytes", BrokenCall::kShortWrite, 0, "No space left on device"},
      {"a failed sync", BrokenCall::kFsync, EIO, "Input/output error"},
      {"a failed close (NFS reports a full disk here)", BrokenCall::kClose, EDQUOT, "quota"},
      {"a failed rename", BrokenCall::kRename, EXDEV, "cross-device"},
      {"no temporary file", BrokenCall::kOpen, EACCES, "Permission denied"},
      {"the mode cannot be given", BrokenCall::kFchmod, EPERM, "not permitted"},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    const std::string path = dir.File("list.watch");
    WriteTestFile(path, "the old list\n");
    BrokenCall fs(c.call, c.err);
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(path, "the new list, longer than one byte\n", &error, fs))
        << c.name;
    EXPECT_NE(error.find(path), std::string::npos) << c.name << ": " << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(Contents(path), "the old list\n") << c.name;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"list.watch"}) << c.name;
  }
}

// Someone who can write to the folder plants a link at the temporary name,
// pointing at a file of the user's. The name was once predictable
// (NAME.tmpPID) and opened through the link; now it is random, and created
// exclusively: a link there before the open is never followed, and one put
// there after it is never renamed over the target.
TEST(AtomicFileTest, ALinkPlantedAtTheTemporaryNameIsNeverFollowedNorMoved) {
  // Before the save, at the name the program once used.
  {
    TempFolder dir;
    const std::string victim = dir.File("victim"), path = dir.File("ram.bin");
    WriteTestFile(victim, "precious\n");
    ASSERT_EQ(::symlink(victim.c_str(), (path + ".tmp" + std::to_string(::getpid())).c_str()), 0);
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(path, "HELLO WORLD", &error)) << error;
    EXPECT_EQ(Contents(victim), "precious\n");
    EXPECT_EQ(Contents(path), "HELLO WORLD");
  }
  // Before the open, at the very name about to be opened.
  {
    TempFolder dir;
    const std::string victim = dir.File("victim"), path = dir.File("ram.bin");
    WriteTestFile(victim, "precious\n");
    struct Planter : FileSystemWrapper {
      std::string victim;
      int planted = 0;
      int Open(const char* name, int flags, mode_t mode) override {
        if ((flags & O_CREAT) != 0 && planted++ == 0) {
          EXPECT_EQ(::symlink(victim.c_str(), name), 0);
        }
        return FileSystemWrapper::Open(name, flags, mode);
      }
    } fs;
    fs.victim = victim;
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(path, "HELLO WORLD", &error, fs)) << error;
    EXPECT_EQ(fs.planted, 2) << "a second name was tried";
    EXPECT_EQ(Contents(victim), "precious\n");
    EXPECT_EQ(Contents(path), "HELLO WORLD");
  }
  // While the file is written: found by listing the folder, replaced by a
  // link.
  {
    TempFolder dir;
    const std::string victim = dir.File("victim"), path = dir.File("ram.bin");
    WriteTestFile(victim, "precious\n");
    WriteTestFile(path, "the old dump");
    AtomicFile file;
    std::string error;
    ASSERT_TRUE(file.Open(path, &error)) << error;
    ASSERT_TRUE(file.Write("HELLO ", &error)) << error;
    const std::vector<std::string> temp = Others(dir, {"victim", "ram.bin"});
    ASSERT_EQ(temp.size(), 1u);
    const std::string temp_path = dir.File(temp[0]);
    ASSERT_EQ(::unlink(temp_path.c_str()), 0);
    ASSERT_EQ(::symlink(victim.c_str(), temp_path.c_str()), 0);
    ASSERT_TRUE(file.Write("WORLD", &error)) << error;
    EXPECT_FALSE(file.Commit(&error));
    EXPECT_NE(error.find("replaced while it was written"), std::string::npos) << error;
    EXPECT_EQ(Contents(victim), "precious\n");
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the target is still a file, not the planted link";
    EXPECT_EQ(Contents(path), "the old dump");
  }
}

// A name that is not a regular file is refused and left as it was: renaming
// over it would replace a device (as root, /dev/full once), a FIFO someone
// reads, or a link.
// A file the user was not asked to replace, because none was there, is not
// replaced when one turns up under the name while the new one is written
// (another program's, or a second dump to the same name); on a file system
// without hard links the rename still takes only a free name.
TEST(AtomicFileTest, ANameThatMustStayFreeIsNeverTakenFromAFileThatAppeared) {
  struct NoHardLinks : FileSystemWrapper {
    int Link(const char*, const char*) override {
      errno = EPERM;
      return -1;
    }
  };
  struct Case {
    const char* name;
    bool hard_links;
    bool there_at_open, appears;  // a file of someone else's under the name
    bool written;
    const char* message;
  };
  const Case cases[] = {
      {"the name stays free", true, false, false, true, ""},
      {"a file there already", true, true, false, false, "is there already"},
      {"a file appears while it is written", true, false, true, false, "appeared while it was written"},
      {"no hard links, the name stays free", false, false, false, true, ""},
      {"no hard links, a file appears", false, false, true, false, "appeared while it was written"},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    const std::string path = dir.File("ram.bin");
    if (c.there_at_open) WriteTestFile(path, "someone else's\n");
    NoHardLinks without;
    FileSystemWrapper with;
    AtomicFile file(c.hard_links ? static_cast<FileSystem&>(with) : without);
    std::string error;
    bool ok = file.Open(path, &error, Replace::kNever) && file.Write("the dump", &error);
    if (ok && c.appears) WriteTestFile(path, "someone else's\n");
    ok = ok && file.Commit(&error);
    EXPECT_EQ(ok, c.written) << c.name << ": " << error;
    EXPECT_EQ(Contents(path), c.written ? "the dump" : "someone else's\n") << c.name;
    if (!c.written) {
      EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"ram.bin"}) << c.name << ": no temporary left";
  }
}

TEST(AtomicFileTest, ANameThatIsNoRegularFileIsRefusedAndKept) {
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> make;  // false: cannot be made here
    const char* kind;
  };
  const Case cases[] = {
      {"a folder", [](const std::string& p) { return ::mkdir(p.c_str(), 0755) == 0; }, "a folder"},
      {"a FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0644) == 0; }, "a FIFO"},
      {"a device node (root only)",
       [](const std::string& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
       "a device"},
      {"a link to /dev/null",
       [](const std::string& p) { return ::symlink("/dev/null", p.c_str()) == 0; },
       "a symbolic link"},
      {"a socket",
       [](const std::string& p) {
         const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un a{};
         a.sun_family = AF_UNIX;
         if (p.size() >= sizeof a.sun_path) return false;
         std::copy(p.begin(), p.end(), a.sun_path);
         const bool ok = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
         ::close(s);
         return ok;
       },
       "a socket"},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    const std::string path = dir.File("target");
    if (!c.make(path)) continue;  // a device node needs root
    struct stat before {};
    ASSERT_EQ(::lstat(path.c_str(), &before), 0) << c.name;
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(path, "HELLO WORLD", &error)) << c.name;
    EXPECT_NE(error.find(std::string("it is ") + c.kind + ", not a regular file"), std::string::npos)
        << c.name << ": " << error;
    EXPECT_NE(error.find(path), std::string::npos) << c.name << ": " << error;
    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0) << c.name;
    EXPECT_EQ(after.st_ino, before.st_ino) << c.name << " was replaced";
    EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"target"}) << c.name;
    ::rmdir(path.c_str());
  }
}

// The replaced file's mode stays (a private list stays private); a new file
// gets 0666 less the umask, as any program's would.
TEST(AtomicFileTest, TheReplacedFilesModeAndGroupStay) {
  for (const mode_t mode : {0600, 0640, 0644, 0664, 0400}) {
    TempFolder dir;
    const std::string path = dir.File("codes.txt");
    WriteTestFile(path, "old\n");
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(path, "new\n", &error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
  }
  TempFolder dir;
  const mode_t mask = ::umask(027);
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(dir.File("new"), "x", &error)) << error;
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(dir.File("new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // The group where the user may give it: root may give any.
  if (::geteuid() == 0) {
    const std::string path = dir.File("shared");
    WriteTestFile(path, "old\n");
    ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(-1), 12345), 0);
    ASSERT_TRUE(WriteFileAtomically(path, "new\n", &error)) << error;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, 12345u);
  }
}

// The bits beyond the permissions never pass to the new file: a list that
// was setuid, setgid or sticky (planted, or an accident) is saved as a plain
// file with the same permissions.
TEST(AtomicFileTest, SetuidSetgidAndStickyBitsAreNotKept) {
  for (const mode_t mode : {04755, 02755, 01644, 06777}) {
    TempFolder dir;
    const std::string path = dir.File("list");
    WriteTestFile(path, "old\n");
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    if ((st.st_mode & 07000) == 0) continue;  // not kept by this file system
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(path, "new\n", &error)) << error;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode & 0777) << std::oct << mode;
  }
}

// What lies under the real name is looked at again when the file is
// renamed: a link, a FIFO or a folder put there while the file was written
// is left as it is, and the temporary goes.
TEST(AtomicFileTest, ANameThatStopsBeingARegularFileBeforeTheCommitIsKept) {
  const struct {
    const char* name;
    std::function<bool(const std::string&)> make;
  } cases[] = {
      {"a link", [](const std::string& p) { return ::symlink("/dev/null", p.c_str()) == 0; }},
      {"a FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0644) == 0; }},
      {"a folder", [](const std::string& p) { return ::mkdir(p.c_str(), 0755) == 0; }},
  };
  for (const bool there_at_open : {true, false}) {
    for (const auto& c : cases) {
      TempFolder dir;
      const std::string path = dir.File("target");
      if (there_at_open) WriteTestFile(path, "old\n");
      AtomicFile file;
      std::string error;
      ASSERT_TRUE(file.Open(path, &error)) << c.name << ": " << error;
      ASSERT_TRUE(file.Write("new\n", &error)) << c.name << ": " << error;
      ::unlink(path.c_str());
      ASSERT_TRUE(c.make(path)) << c.name;
      struct stat before {};
      ASSERT_EQ(::lstat(path.c_str(), &before), 0) << c.name;
      EXPECT_FALSE(file.Commit(&error)) << c.name;
      EXPECT_NE(error.find("not a regular file"), std::string::npos) << c.name << ": " << error;
      struct stat after {};
      ASSERT_EQ(::lstat(path.c_str(), &after), 0) << c.name;
      EXPECT_EQ(after.st_ino, before.st_ino) << c.name << " was replaced";
      EXPECT_EQ(dir.Names(), std::vector<std::string>{"target"}) << c.name;
      ::rmdir(path.c_str());
    }
  }
}

// The temporary name does not grow with the target's: a name of 250
// characters, the most a folder takes being 255, can be saved.
TEST(AtomicFileTest, ALongNameCanBeSaved) {
  TempFolder dir;
  for (const size_t n : {size_t{250}, size_t{255}}) {
    const std::string path = dir.File(std::string(n - 4, 'd') + ".bin");
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(path, "HELLO WORLD", &error)) << n << ": " << error;
    EXPECT_EQ(Contents(path), "HELLO WORLD");
    ::unlink(path.c_str());
  }
  const std::string too_long = dir.File(std::string(256, 'd'));
  std::string error;
  EXPECT_FALSE(WriteFileAtomically(too_long, "x", &error));
  EXPECT_NE(error.find("File name too long"), std::string::npos) << error;
  EXPECT_EQ(error.find(".memkite-"), std::string::npos) << "the user's name, not ours: " << error;
  EXPECT_TRUE(dir.Names().empty());
}

// Two saves of one name at the same time (two windows of the program) write
// two temporary files: the name ends up holding one of them whole.
TEST(AtomicFileTest, TwoSavesAtOnceEachWriteTheirOwnFile) {
  TempFolder dir;
  const std::string path = dir.File("list.watch");
  AtomicFile a, b;
  std::string error;
  ASSERT_TRUE(a.Open(path, &error)) << error;
  ASSERT_TRUE(b.Open(path, &error)) << error;
  EXPECT_NE(a.temp_path(), b.temp_path());
  ASSERT_TRUE(a.Write("from a\n", &error));
  ASSERT_TRUE(b.Write("from b, a longer text\n", &error));
  ASSERT_TRUE(a.Commit(&error)) << error;
  EXPECT_EQ(Contents(path), "from a\n");
  ASSERT_TRUE(b.Commit(&error)) << error;
  EXPECT_EQ(Contents(path), "from b, a longer text\n");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"list.watch"});
}

}  // namespace
}  // namespace memkite
