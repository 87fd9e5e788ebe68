// SPDX-License-Identifier: MIT
#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>

#include <gtest/gtest.h>

#include "testing/temp_folder.h"

namespace memkite {
namespace {

// Reads `path` on another thread. A read that still waits after a few
// seconds is a hang: the test then opens the FIFO's other end so that the
// read can end, and reports it.
bool ReadWithoutHanging(const std::string& path, std::string* contents, std::string* error,
                        const ReadBound& bound, bool* hung) {
  auto read = std::async(std::launch::async,
                         [&] { return ReadWholeFile(path, contents, error, bound); });
  *hung = read.wait_for(std::chrono::seconds(5)) != std::future_status::ready;
  if (*hung) {
    const int w = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (w >= 0) ::close(w);
  }
  return read.get();
}

// Every kind of name a user may give where a file is read: only a regular
// file within its bound is read; nothing waits (a FIFO with no writer once
// hung `load`, `import` and the watch list's `o`), nothing grows without end
// (`import /dev/zero` once took 8 GB).
TEST(FileReadTest, OnlyARegularFileWithinItsBoundIsRead) {
  const ReadBound small{16, "a test file"};
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    bool ok;
    const char* message;  // for a refusal, after "cannot read PATH: "
  };
  const Case cases[] = {
      {"a regular file", [](const std::string& p) { WriteTestFile(p, "0123456789abcdef"); }, true,
       ""},
      {"an empty file", [](const std::string& p) { WriteTestFile(p, ""); }, true, ""},
      {"one byte past the bound", [](const std::string& p) { WriteTestFile(p, "0123456789abcdefg"); },
       false, "it is larger than 16 bytes, the most MEMKITE reads from a test file"},
      {"missing", [](const std::string&) {}, false, "No such file or directory"},
      {"a folder", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0755), 0); }, false,
       "it is a folder, not a file"},
      {"a FIFO with no writer", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
       false, "it is a FIFO, not a file"},
      {"a link to /dev/zero",
       [](const std::string& p) { ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0); }, false,
       "it is a device, not a file"},
      {"a link to a regular file",
       [](const std::string& p) {
         WriteTestFile(p + ".real", "linked");
         ASSERT_EQ(::symlink((p + ".real").c_str(), p.c_str()), 0);
       },
       true, ""},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    const std::string path = dir.File("in");
    c.make(path);
    std::string contents = "before", error;
    bool hung = false;
    const bool ok = ReadWithoutHanging(path, &contents, &error, small, &hung);
    EXPECT_FALSE(hung) << c.name;
    EXPECT_EQ(ok, c.ok) << c.name << ": " << error;
    if (c.ok) continue;
    EXPECT_EQ(error, "cannot read " + path + ": " + c.message) << c.name;
    EXPECT_EQ(contents, "before") << c.name;
    ::rmdir(path.c_str());
  }
}

// The bound of watch, code and command files is 64 MiB, checked from the
// size before anything is read (the file here is sparse).
TEST(FileReadTest, TextFilesAreBoundAt64MiB) {
  TempFolder dir;
  const std::string path = dir.File("codes.txt");
  WriteTestFile(path, "");
  ASSERT_EQ(::truncate(path.c_str(), (int64_t{64} << 20) + 1), 0);
  std::string contents, error;
  EXPECT_FALSE(ReadWholeFile(path, &contents, &error));
  EXPECT_EQ(error, "cannot read " + path +
                       ": it is larger than 64 MiB (67108864 bytes), the most MEMKITE reads from a "
                       "watch, code or command file");
  ASSERT_EQ(::truncate(path.c_str(), int64_t{64} << 20), 0);
  EXPECT_TRUE(ReadWholeFile(path, &contents, &error)) << error;
  EXPECT_EQ(contents.size(), size_t{64} << 20);
}

// A file that grows while it is read is held to the bound all the same, and
// a read error is no end of file.
TEST(FileReadTest, TheBoundHoldsForWhatIsReadAndReadErrorsAreReported) {
  TempFolder dir;
  const std::string path = dir.File("in");
  WriteTestFile(path, "0123");
  struct Growing : FileSystemWrapper {
    int err = 0;  // 0: the file seems to have no end
    ssize_t Read(int, void* data, size_t len) override {
      if (err != 0) {
        errno = err;
        return -1;
      }
      std::memset(data, 'x', len);
      return static_cast<ssize_t>(len);
    }
  } fs;
  std::string contents = "before", error;
  EXPECT_FALSE(ReadWholeFile(path, &contents, &error, ReadBound{100000, "a test file"}, fs));
  EXPECT_NE(error.find("larger than 100000 bytes"), std::string::npos) << error;
  fs.err = EIO;
  EXPECT_FALSE(ReadWholeFile(path, &contents, &error, ReadBound{100000, "a test file"}, fs));
  EXPECT_EQ(error, "cannot read " + path + ": Input/output error");
  EXPECT_EQ(contents, "before");
}

}  // namespace
}  // namespace memkite
