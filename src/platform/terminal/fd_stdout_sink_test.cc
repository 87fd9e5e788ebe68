// SPDX-License-Identifier: MIT
#include "platform/terminal/fd_stdout_sink.h"

#include <cerrno>
#include <csignal>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace memkite {
namespace {

TEST(FdStdoutSinkTest, WritesEveryByteAsItIs) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FdStdoutSink sink(fds[1]);
  const std::string text("\n\nThanx for using MEMKITE !\n\n\0\xff", 31);
  sink.Write(text.data(), text.size());
  close(fds[1]);
  std::string got;
  char buf[64];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  EXPECT_EQ(got, text);
}

TEST(FdStdoutSinkTest, ClosedReaderDoesNotStopTheProgram) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  // SIGPIPE is ignored while the terminal is open; here by hand.
  struct sigaction ign = {}, old = {};
  ign.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ign, &old);
  FdStdoutSink sink(fds[1]);
  sink.Write("abc", 3);  // returns instead of looping or dying
  sigaction(SIGPIPE, &old, nullptr);
  close(fds[1]);
  EXPECT_EQ(sink.write_error(), EPIPE);
}

// The first failure is kept for the report at the end; writes that work
// leave it 0.
TEST(FdStdoutSinkTest, KeepsTheFirstFailedWrite) {
  const int null_fd = open("/dev/null", O_WRONLY);
  ASSERT_GE(null_fd, 0);
  FdStdoutSink fine(null_fd);
  fine.Write("abc", 3);
  EXPECT_EQ(fine.write_error(), 0);
  close(null_fd);
  const int full_fd = open("/dev/full", O_WRONLY);
  if (full_fd < 0) GTEST_SKIP() << "no /dev/full";
  FdStdoutSink full(full_fd);
  full.Write("abc", 3);
  EXPECT_EQ(full.write_error(), ENOSPC);
  close(full_fd);
  FdStdoutSink closed(full_fd);
  closed.Write("abc", 3);
  EXPECT_EQ(closed.write_error(), EBADF);
}

}  // namespace
}  // namespace memkite
