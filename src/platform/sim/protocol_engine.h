// SPDX-License-Identifier: MIT
// The console's side of the link protocol, over any Console.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/sim/console.h"

namespace memkite {

// Turns the bytes that the PC writes into the answers the console side puts
// in the card's data register, one answer per byte, and carries out the
// commands on a Console. Knows nothing of what the console is, so bridges to
// emulated consoles reuse it.
//
// Commands (all bytes hex; A -> B: byte A is answered B):
//   preamble  00 -> FF, 69 -> FF, 69 -> 64, 6E -> 6F
//   read      01 -> 00, sync 01..04 -> 12 34 56 78, address and length
//             (4 bytes each, MSB first) -> 01 02 03 04, FF -> RAM byte per
//             data byte, 00 -> checksum (low 8 bits of the sum of the data
//             bytes), trailer 00 -> 01 02 03 04 01 02 03 04 4F 4B
//   status    07 -> 00, 01..04 -> the status word, MSB first
//   write     09 -> 00, address and length -> 01..04, 00 -> 00, data byte
//             k -> k mod 256 (written to memory)
//   resume    0D -> 00
//   reset     14 -> 00, BF C0 00 00 -> 01 02 03 04
//   and every command ends with its closing byte 00 -> 00.
// The read, write and status commands halt the console at their code (so a
// read sees one moment of memory); the resume command lets it run at its
// code; the reset command restarts it running once its address is complete.
//
// The answer FF means "nothing to say": it answers every byte outside a
// command except the last two of the preamble, and the byte that breaks a
// command. A command breaks at a byte the protocol fixes that is not what it
// should be (a sync check byte, a data request other than FF, the checksum
// request, the trailer, the closing byte), at an unknown command code, at a
// length of 0x80000000 or more (the link carries lengths as signed values;
// refusing keeps a bad write from taking in the rest of the link as data),
// and at a reset address other than 0xBFC00000. A broken command is dropped,
// whatever it did so far stays done, and the engine watches for the next
// preamble; the preamble is recognised in every byte stream, also one that
// began inside the broken command.
class ProtocolEngine {
 public:
  explicit ProtocolEngine(Console& console);

  // The byte the console side puts in the data register for a byte written.
  // Defined for every byte in every state; touches memory only through the
  // Console, at any 32-bit address, wrapping at the top of the address space.
  uint8_t Answer(uint8_t in);
  // Inside a read's data: the answers to up to n data requests (FF) at
  // once into out, exactly those and the state that Answer(0xFF) n times
  // would give, as far as the console holds the bytes (Console::ReadHeld)
  // and the read's length goes. Returns how many; 0 (outside a read's
  // data, or nothing held) means Answer is to be used.
  size_t AnswerRequests(size_t n, uint8_t* out);
  // True from the preamble's last byte until the command's closing byte (or
  // until the command breaks).
  bool InsideCommand() const { return state_ != State::kIdle; }
  // Commands that reached their closing byte.
  uint64_t commands_completed() const { return completed_; }
  // Commands dropped because a byte broke them.
  uint64_t commands_dropped() const { return dropped_; }

 private:
  enum class State : uint8_t {
    kIdle,         // watching for the preamble
    kCode,         // the command code comes next
    kSync,         // read: 01..04
    kAddress,      // read, write, reset: 4 address bytes
    kLength,       // read, write: 4 length bytes
    kReadData,     // read: data requests FF
    kChecksum,     // read: 00 -> checksum
    kTrailer,      // read: 10 bytes 00
    kStatusWord,   // status: 01..04
    kWriteGap,     // write: 00 -> 00 before the data
    kWriteData,    // write: data bytes
    kClose,        // the closing byte 00
  };

  // The answer to the latest byte (in last_) outside a command.
  uint8_t Idle();
  // Drops the current command at `in` and answers it as outside a command.
  uint8_t Break();

  Console& console_;
  State state_ = State::kIdle;
  uint8_t command_ = 0;  // the code of the current command
  int step_ = 0;         // index within the current multi-byte field
  uint32_t last_ = 0xFFFFFFFFu;  // the last four bytes written, the latest lowest
  uint32_t address_ = 0;
  uint32_t length_ = 0;
  uint32_t left_ = 0;    // data bytes still to come
  uint8_t sum_ = 0;      // read: sum of the data bytes; write: k mod 256
  uint32_t status_ = 0;  // status: the word latched at the command code
  uint64_t completed_ = 0;
  uint64_t dropped_ = 0;
};

}  // namespace memkite
