// SPDX-License-Identifier: MIT
#include "batch/progress_line.h"

#include <cstdio>

namespace memkite {

namespace {

constexpr uint64_t kQuietUs = 1000000;   // work shorter than this shows nothing
constexpr uint64_t kRedrawUs = 100000;   // at most ten lines a second

// A byte count in the unit that keeps it short: "512 B", "3.4 KiB", "1.2 MiB".
std::string Amount(uint64_t bytes) {
  char text[32];
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
  } else if (bytes < 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024);
  } else {
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024 * 1024));
  }
  return text;
}

}  // namespace

std::string ProgressText(const std::string& what, uint64_t done, uint64_t total, uint64_t elapsed_us) {
  std::string text = what + ": " + Amount(done) + " of " + Amount(total);
  // With no time elapsed or nothing done there is no rate, and the divisions below would have a
  // zero divisor, so only the amounts are shown.
  if (elapsed_us == 0 || done == 0) return text + " (Ctrl-C stops)";
  const double per_second = static_cast<double>(done) * 1e6 / static_cast<double>(elapsed_us);
  // The test keeps the unsigned subtraction from wrapping once done passes total; adding 0.5
  // rounds to the nearest second. 1 MiB of 3 MiB after 2 s gives 512.0 KiB/s and 4 s left.
  const uint64_t left_s =
      done >= total ? 0 : static_cast<uint64_t>(static_cast<double>(total - done) / per_second + 0.5);
  text += ", " + Amount(static_cast<uint64_t>(per_second)) + "/s, " + std::to_string(left_s) +
          " s left (Ctrl-C stops)";
  return text;
}

void ProgressLine::Start(const std::string& what) {
  Clear();
  what_ = what;
  start_us_ = clock_.NowMicros();
  drawn_us_ = 0;
}

void ProgressLine::Update(uint64_t done, uint64_t total) {
  const uint64_t now = clock_.NowMicros();
  const uint64_t elapsed = now - start_us_;
  if (elapsed < kQuietUs) return;
  // The redraw limit holds only while the line is on screen: after results have cleared it, the
  // next call draws it again at once.
  if (shown_ && now - drawn_us_ < kRedrawUs) return;
  if (results_ != nullptr) results_->flush();
  // Erase to the end of the line: a shorter text leaves nothing behind.
  terminal_ << "\r" << ProgressText(what_, done, total, elapsed) << "\x1b[K";
  terminal_.flush();
  shown_ = true;
  drawn_us_ = now;
}

void ProgressLine::Clear() {
  if (!shown_) return;
  terminal_ << "\r\x1b[K";
  terminal_.flush();
  shown_ = false;
}

// No put area is ever set, so single characters arrive here one by one. An eof argument carries no
// character and leaves the line alone.
ClearingBuffer::int_type ClearingBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  line_.Clear();
  to_.put(traits_type::to_char_type(c));
  return to_ ? c : traits_type::eof();
}

std::streamsize ClearingBuffer::xsputn(const char* s, std::streamsize n) {
  line_.Clear();
  to_.write(s, n);
  return to_ ? n : 0;
}

// Does not clear the line, since flushing writes no new text through this buffer; a failed stream
// is reported as -1.
int ClearingBuffer::sync() {
  to_.flush();
  return to_ ? 0 : -1;
}

}  // namespace memkite
