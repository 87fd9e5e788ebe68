// SPDX-License-Identifier: MIT
#include "link_checker.h"

#include <cstdio>

namespace memkite::fuzz {

namespace {
constexpr uint8_t kPreamble[4] = {0x00, 0x69, 0x69, 0x6E};
constexpr uint8_t kResetAddress[4] = {0xBF, 0xC0, 0x00, 0x00};
// The reads' largest length in this program is one page.
constexpr uint32_t kLongestRead = 320;
}  // namespace

// Every refusal ends here. kBroken makes later Take() calls return false before anything else, so
// error_ keeps describing the first bad byte. code_ changes only when a command code arrives, so
// an error in a preamble names the command before it, or 00 if there was none.
bool LinkChecker::Wrong(uint8_t b, const char* what) {
  char text[160];
  std::snprintf(text, sizeof text, "byte %02x in command %02x, step %d: %s (after %llu commands)",
                b, code_, step_, what, static_cast<unsigned long long>(commands_));
  error_ = text;
  state_ = State::kBroken;
  return false;
}

std::vector<SentCommand> LinkChecker::TakeCommands() {
  std::vector<SentCommand> c;
  c.swap(done_);
  return c;
}

bool LinkChecker::Take(uint8_t b) {
  switch (state_) {
    case State::kBroken:
      return false;
    case State::kIdle:
      if (b != 0x00) return Wrong(b, "a byte outside a command that does not start a preamble");
      state_ = State::kPreamble;
      // Step 1, because this 00 has already matched kPreamble[0].
      step_ = 1;
      return true;
    case State::kPreamble:
      if (b != kPreamble[step_]) return Wrong(b, "broken preamble");
      if (++step_ == 4) state_ = State::kCode;
      return true;
    case State::kCode:
      code_ = b;
      step_ = 0;
      value_ = 0;
      current_ = SentCommand{b, 0, 0, {}};
      switch (b) {
        case 0x01: state_ = State::kSync; return true;
        case 0x07: state_ = State::kStatusWord; return true;
        case 0x09: state_ = State::kAddress; return true;
        case 0x0D: state_ = State::kClose; return true;
        case 0x14: state_ = State::kResetAddress; return true;
        default: return Wrong(b, "unknown command code");
      }
    case State::kSync:
    case State::kStatusWord:
      // The four bytes have to be 01 02 03 04, checked as step_ runs from 0 to 3.
      if (b != step_ + 1) return Wrong(b, "sync check or status request out of order");
      if (++step_ == 4) {
        step_ = 0;
        // A read goes on to its address; a status request has no body and only needs its closing
        // byte.
        state_ = state_ == State::kSync ? State::kAddress : State::kClose;
      }
      return true;
    case State::kResetAddress:
      if (b != kResetAddress[step_]) return Wrong(b, "reset address is not BFC00000");
      if (++step_ == 4) state_ = State::kClose;
      return true;
    case State::kAddress:
      // Most significant byte first: 80 00 01 00 becomes 0x80000100. value_ has to be 0 on entry,
      // which is why it is cleared before the length reuses it.
      value_ = value_ << 8 | b;
      if (++step_ == 4) {
        address_ = value_;
        value_ = 0;
        step_ = 0;
        state_ = State::kLength;
      }
      return true;
    case State::kLength:
      value_ = value_ << 8 | b;
      if (++step_ < 4) return true;
      step_ = 0;
      left_ = value_;
      current_.address = address_;
      current_.length = left_;
      if (code_ == 0x01) {
        if (left_ > kLongestRead) return Wrong(b, "read longer than a page");
        // A read of length 0 has no data requests. In kReadData the decrement would wrap left_
        // from 0 to 0xFFFFFFFF.
        state_ = left_ ? State::kReadData : State::kChecksum;
      } else {
        if (left_ > kLongestRead) return Wrong(b, "write longer than a page");
        state_ = State::kWriteGap;
      }
      return true;
    case State::kReadData:
      if (b != 0xFF) return Wrong(b, "data request other than FF");
      if (--left_ == 0) state_ = State::kChecksum;
      return true;
    case State::kChecksum:
      if (b != 0x00) return Wrong(b, "checksum request other than 00");
      state_ = State::kTrailer;
      step_ = 0;
      return true;
    case State::kTrailer:
      if (b != 0x00) return Wrong(b, "closing trailer byte other than 00");
      if (++step_ == 10) state_ = State::kClose;
      return true;
    case State::kWriteGap:
      if (b != 0x00) return Wrong(b, "write gap other than 00");
      // The gap byte comes even in a write of length 0, which then goes straight to its closing
      // byte.
      state_ = left_ ? State::kWriteData : State::kClose;
      return true;
    case State::kWriteData:
      current_.data.push_back(b);
      if (--left_ == 0) state_ = State::kClose;
      return true;
    case State::kClose:
      if (b != 0x00) return Wrong(b, "closing byte other than 00");
      // A command is counted and handed over only at its closing byte, so TakeCommands() never
      // returns a partial one. The moved-from current_ is assigned afresh at the next command
      // code.
      ++commands_;
      done_.push_back(std::move(current_));
      state_ = State::kIdle;
      return true;
  }
  return false;
}

}  // namespace memkite::fuzz
