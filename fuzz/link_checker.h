// SPDX-License-Identifier: MIT
// Reads the bytes the program writes to the card's data register, command by
// command, and says whether each command is whole and well formed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace memkite::fuzz {

// A command as it went over the link. Address and length for reads and
// writes, the data for writes.
struct SentCommand {
  uint8_t code = 0;  // 01 read, 07 status, 09 write, 0D resume, 14 reset
  uint32_t address = 0;
  uint32_t length = 0;
  std::vector<uint8_t> data;
};

// Follows the stream of bytes the PC writes: the preamble 00 69 69 6E, a
// command code, its body as the protocol gives it, the closing byte 00.
class LinkChecker {
 public:
  // Takes the next byte written. On a byte the protocol does not allow there,
  // returns false with a description in error(); the checker is then stuck.
  bool Take(uint8_t b);
  // True between the first byte of a preamble and the closing byte.
  bool InsideCommand() const { return state_ != State::kIdle; }
  uint64_t commands() const { return commands_; }
  // The commands completed since the last TakeCommands(), in order.
  std::vector<SentCommand> TakeCommands();
  const std::string& error() const { return error_; }

 private:
  enum class State : uint8_t {
    kIdle, kPreamble, kCode, kSync, kAddress, kLength, kReadData, kChecksum, kTrailer,
    kStatusWord, kResetAddress, kWriteGap, kWriteData, kClose, kBroken,
  };
  bool Wrong(uint8_t b, const char* what);

  State state_ = State::kIdle;
  uint8_t code_ = 0;
  int step_ = 0;
  uint32_t value_ = 0;
  uint32_t address_ = 0;
  uint32_t left_ = 0;
  uint64_t commands_ = 0;
  SentCommand current_;
  std::vector<SentCommand> done_;
  std::string error_;
};

}  // namespace memkite::fuzz
