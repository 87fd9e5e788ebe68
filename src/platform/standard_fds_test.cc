// SPDX-License-Identifier: MIT
#include "platform/standard_fds.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace memkite {
namespace {

// In a child with the given standard fds closed: after the call each of them
// is open, on /dev/null where it was closed, and the next file opened does
// not land on any of them. Returns the child's exit code (0: all held).
int RunWithClosed(const std::vector<int>& closed) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    struct stat null_st;
    if (::stat("/dev/null", &null_st) != 0) ::_exit(10);
    for (int fd : closed) ::close(fd);
    if (!OpenMissingStandardFds()) ::_exit(11);
    for (int fd = 0; fd <= 2; ++fd) {
      struct stat st;
      if (::fstat(fd, &st) != 0) ::_exit(20 + fd);
      bool was_closed = false;
      for (int c : closed) was_closed = was_closed || c == fd;
      if (was_closed && st.st_rdev != null_st.st_rdev) ::_exit(30 + fd);
    }
    const int next = ::open("/dev/null", O_RDONLY);
    if (next <= 2) ::_exit(40);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StandardFds, ClosedOnesAreOpenedOnDevNull) {
  const std::vector<std::vector<int>> cases = {{}, {0}, {1}, {2}, {1, 2}, {0, 1, 2}, {0, 2}};
  for (const auto& closed : cases) {
    std::string name;
    for (int fd : closed) name += std::to_string(fd) + " ";
    EXPECT_EQ(RunWithClosed(closed), 0) << "closed: " << name;
  }
}

}  // namespace
}  // namespace memkite
