// SPDX-License-Identifier: MIT
#include "platform/terminal/fd_stdout_sink.h"

#include <cerrno>

#include <unistd.h>

namespace memkite {

// Writes the text in a loop that moves past whatever each call accepted, so an interrupted call is
// repeated with the same bytes.
void FdStdoutSink::Write(const char* text, size_t len) {
  while (len > 0) {
    const ssize_t n = ::write(fd_, text, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (write_error_ == 0) write_error_ = errno;
      return;
    }
    text += n;
    len -= static_cast<size_t>(n);
  }
}

}  // namespace memkite
