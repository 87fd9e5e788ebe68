// SPDX-License-Identifier: MIT
// The shell's progress line: work that has run for more than a second (a
// scan, a read, a dump, a search) shows one line on the terminal, written
// over in place as it goes on: what is done, the rate, the time left and that
// Ctrl-C stops it. Results printed meanwhile first take the line away, so
// they stand on lines of their own.
#pragma once
#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>

#include "platform/clock.h"

namespace memkite {

class ProgressLine {
 public:
  // The line goes to `terminal` (a terminal: the caller has checked), timed
  // by `clock`.
  ProgressLine(std::ostream& terminal, Clock& clock) : terminal_(terminal), clock_(clock) {}
  ~ProgressLine() { Clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Results that share the screen with the line: flushed before each time
  // the line is drawn, so that they stand above it.
  void FlushFirst(std::ostream* results) { results_ = results; }
  // New work named `what` ("first", "read") begins now; a line shown is taken away.
  void Start(const std::string& what);
  // `done` of `total` bytes: after the first second the line is drawn, and
  // drawn again at most ten times a second.
  void Update(uint64_t done, uint64_t total);
  // Takes the line away when it is shown (the cursor back at column 1).
  void Clear();
  bool shown() const { return shown_; }

 private:
  std::ostream& terminal_;
  std::ostream* results_ = nullptr;
  Clock& clock_;
  std::string what_;
  uint64_t start_us_ = 0;
  uint64_t drawn_us_ = 0;
  bool shown_ = false;
};

// The line itself: "first: 1.2 of 2.0 MiB, 96 KiB/s, 9 s left (Ctrl-C stops)".
std::string ProgressText(const std::string& what, uint64_t done, uint64_t total, uint64_t elapsed_us);

// A stream buffer for the shell's results: each write goes on to `to` after
// the progress line is taken away, and `to` is flushed before the line is
// drawn again (ProgressLine's terminal and `to` share one screen).
class ClearingBuffer : public std::streambuf {
 public:
  ClearingBuffer(std::ostream& to, ProgressLine& line) : to_(to), line_(line) {}

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  std::ostream& to_;
  ProgressLine& line_;
};

}  // namespace memkite
