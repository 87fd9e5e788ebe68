// SPDX-License-Identifier: MIT
// Standard output that is not the terminal: a file or a pipe.
#pragma once
#include <cstddef>

#include "platform/screen.h"

namespace memkite {

// Writes the model's standard-output text to a file descriptor (fd 1 by
// default) as it is, byte for byte. Install it with Screen::SetStdoutSink when
// Terminal::StdoutIsTerminal() is false.
class FdStdoutSink : public StdoutSink {
 public:
  explicit FdStdoutSink(int fd = 1) : fd_(fd) {}
  // Writes all of `text`, retrying short writes and EINTR. A closed pipe or
  // full disk drops the rest of the text: the screen goes on regardless, and
  // write_error() keeps the first failure for main to report at the end.
  void Write(const char* text, size_t len) override;

  // The errno of the first write that failed, or 0.
  int write_error() const { return write_error_; }

 private:
  int fd_;
  int write_error_ = 0;
};

}  // namespace memkite
