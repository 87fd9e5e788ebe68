// SPDX-License-Identifier: MIT
#include "platform/sim/protocol_engine.h"

namespace memkite {

namespace {

// Each incoming byte drives one step of a state machine: Answer records it in last_, acts on
// state_ and returns one reply, calling the Console along the way. Fields of several bytes count
// their position in step_, and a byte that breaks a rule goes through Break, which still lets it
// count towards a preamble. AnswerRequests is a shortcut through the read data state and has to
// leave the same members behind as single calls would.
constexpr uint8_t kNothing = 0xFF;  // "nothing to say"
constexpr uint8_t kSyncAnswers[4] = {0x12, 0x34, 0x56, 0x78};
constexpr uint8_t kTrailerAnswers[10] = {0x01, 0x02, 0x03, 0x04, 0x01,
                                         0x02, 0x03, 0x04, 0x4F, 0x4B};
constexpr uint32_t kResetAddress = 0xBFC00000u;

// How many bytes of the preamble 00 69 69 6E the stream ends with, given its
// last four bytes (the latest lowest). 4: the preamble is complete.
uint8_t PreambleMatched(uint32_t last) {
  // Longest match first. After 00 69 69 69 no test holds, so the result is 0 and a fresh 00 is
  // needed.
  if (last == 0x0069696Eu) return 4;
  if ((last & 0xFFFFFFu) == 0x006969u) return 3;
  if ((last & 0xFFFFu) == 0x0069u) return 2;
  return (last & 0xFFu) == 0x00u ? 1 : 0;
}

}  // namespace

ProtocolEngine::ProtocolEngine(Console& console) : console_(console) {}

uint8_t ProtocolEngine::Idle() {
  switch (PreambleMatched(last_)) {
    case 3:
      return 0x64;
    case 4:
      state_ = State::kCode;
      return 0x6F;
    default:
      return kNothing;
  }
}

uint8_t ProtocolEngine::Break() {
  ++dropped_;
  // Must precede Idle, which may move on to kCode: a reset address of 00 69 69 6E is refused, yet
  // completes a preamble and is answered 6F.
  state_ = State::kIdle;
  return Idle();
}

uint8_t ProtocolEngine::Answer(uint8_t in) {
  // Done in every state, so that Break can judge the breaking byte together with those before it.
  last_ = last_ << 8 | in;
  switch (state_) {
    case State::kIdle:
      return Idle();

    case State::kCode:
      command_ = in;
      // A trailer leaves step_ at 10 and a status word at 4.
      step_ = 0;
      switch (in) {
        case 0x01:
          console_.Halt();
          state_ = State::kSync;
          return 0x00;
        case 0x07:
          console_.Halt();
          status_ = console_.Status();
          state_ = State::kStatusWord;
          return 0x00;
        case 0x09:
          console_.Halt();
          state_ = State::kAddress;
          return 0x00;
        case 0x0D:
          console_.Resume();
          state_ = State::kClose;
          return 0x00;
        case 0x14:
          state_ = State::kAddress;
          return 0x00;
        default:
          return Break();
      }

    case State::kSync: {
      if (in != step_ + 1) return Break();
      uint8_t answer = kSyncAnswers[step_];
      if (++step_ == 4) state_ = State::kAddress, step_ = 0;
      return answer;
    }

    case State::kAddress: {
      // Needs no clearing first: four shifts push out all 32 old bits.
      address_ = address_ << 8 | in;
      uint8_t ack = static_cast<uint8_t>(++step_);
      if (step_ < 4) return ack;
      step_ = 0;
      if (command_ == 0x14) {
        if (address_ != kResetAddress) return Break();
        console_.Reset();
        state_ = State::kClose;
      } else {
        state_ = State::kLength;
      }
      return ack;
    }

    case State::kLength: {
      length_ = length_ << 8 | in;
      uint8_t ack = static_cast<uint8_t>(++step_);
      if (step_ < 4) return ack;
      step_ = 0;
      if (length_ & 0x80000000u) return Break();
      left_ = length_;
      sum_ = 0;
      if (command_ == 0x01) {
        // A zero length must skip the data state, where --left_ would wrap to 0xFFFFFFFF.
        state_ = left_ ? State::kReadData : State::kChecksum;
      } else {
        state_ = State::kWriteGap;
      }
      return ack;
    }

    case State::kReadData: {
      if (in != 0xFF) return Break();
      uint8_t byte = console_.ReadByte(address_++);
      sum_ = static_cast<uint8_t>(sum_ + byte);
      if (--left_ == 0) state_ = State::kChecksum;
      return byte;
    }

    case State::kChecksum:
      if (in != 0x00) return Break();
      state_ = State::kTrailer;
      step_ = 0;
      return sum_;

    case State::kTrailer:
      if (in != 0x00) return Break();
      if (step_ == 9) state_ = State::kClose;
      // The index stays within 0 to 9, since the state changes on the tenth byte.
      return kTrailerAnswers[step_++];

    case State::kStatusWord: {
      if (in != step_ + 1) return Break();
      // Shifts by 24, 16, 8, 0: 0x80010014 goes out as 80 01 00 14.
      uint8_t byte = static_cast<uint8_t>(status_ >> (24 - 8 * step_));
      if (++step_ == 4) state_ = State::kClose;
      return byte;
    }

    case State::kWriteGap:
      if (in != 0x00) return Break();
      state_ = left_ ? State::kWriteData : State::kClose;
      return 0x00;

    case State::kWriteData: {
      console_.WriteByte(address_++, in);
      uint8_t k = sum_++;
      if (--left_ == 0) state_ = State::kClose;
      return k;
    }

    case State::kClose:
      if (in != 0x00) return Break();
      ++completed_;
      state_ = State::kIdle;
      return 0x00;
  }
  return kNothing;
}

size_t ProtocolEngine::AnswerRequests(size_t n, uint8_t* out) {
  if (state_ != State::kReadData) return 0;
  if (n > left_) n = left_;
  const size_t done = console_.ReadHeld(address_, n, out);
  // Nothing has changed yet, so the caller can fall back to Answer.
  if (done == 0) return 0;
  uint8_t sum = sum_;
  for (size_t i = 0; i < done; ++i) sum = static_cast<uint8_t>(sum + out[i]);
  sum_ = sum;
  address_ += static_cast<uint32_t>(done);
  left_ -= static_cast<uint32_t>(done);
  if (left_ == 0) state_ = State::kChecksum;
  // Shifts in one FF per request; with done = 2 the low half becomes FFFF. From 4 on nothing old
  // remains, and a shift by 32 would be undefined.
  last_ = done >= 4 ? 0xFFFFFFFFu : (last_ << (8 * done)) | (0xFFFFFFFFu >> (32 - 8 * done));
  return done;
}

}  // namespace memkite
