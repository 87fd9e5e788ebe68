// SPDX-License-Identifier: MIT
// The console link: the byte exchange with the Comms-link card, the command
// framing and the memory transfers built on it.
#pragma once
#include <cstdint>

#include "platform/keyboard.h"
#include "platform/port.h"
#include "platform/screen.h"

namespace memkite {

using uchar = uint8_t;

// The link's messages, written through the standard output path.
inline constexpr const char kTimeoutMessage[] = "*** Timeout! [ESC] to quit! ***     \n";
inline constexpr const char kAbortMessage[] = "*** ABORTED! ***\n";
// printf format: the expected answer, then the answer received.
inline constexpr const char kMismatchFormat[] = "*** Error! ($%02x) - ($%02x) ***     \n";

// Busy polls that SendAndGet counts before each timeout message (the message
// comes at the 30001st busy poll and after every further 30001).
inline constexpr uint16_t kPollCount = 30000;

// Command codes, each answered by the console with 0x00.
inline constexpr uchar kCmdRead = 0x01, kCmdStatus = 0x07, kCmdWrite = 0x09,
                       kCmdResume = 0x0D, kCmdReset = 0x14;

// The card at `port` and the state the link keeps for the whole run.
//
// Every operation is complete when it returns. A late answer is waited for
// (with the timeout message), a wrong one reported with the mismatch message;
// neither stops a command. ESC pressed while the card is busy writes the abort
// message and ends the program with status 255 (ExitRequest).
class Link {
 public:
  Link(Port& io, Screen& screen, Keyboard& keyboard, int io_base = 0x0310)
      : io_(io), screen_(screen), keyboard_(keyboard), port(io_base) {
    for (uchar& b : run_out) b = 0xFF;
  }

  // Writes `data` to the data register; no wait, no read.
  void Send(uchar data) { io_.Out(static_cast<uint16_t>(port), data); }
  // Writes `data` and waits for the card, with the ESC check but no timeout.
  // Inline, with Send and Get: a page read makes 320 data requests.
  void SendCheck(uchar data) {
    Send(data);
    if (Busy()) WaitWhileBusy();
  }
  // Reads the data register once, at once.
  uchar Get() { return io_.In(static_cast<uint16_t>(port)); }
  // Writes `data`, waits for the card (ESC check, timeout message), reads the
  // answer and reports it with the mismatch message when it is not `isdata`.
  void SendAndGet(uchar data, uchar isdata);
  // SendAndGet(out[i], isdata[i]) for i = 0..n-1, on the port's fast path
  // while the card answers at once. The accesses and the waits are the same
  // as those of the calls one by one; the mismatch messages are the same too,
  // written once the run's answers are in.
  void SendAndGetRun(const uchar* out, const uchar* isdata, size_t n);
  // n data requests (SendCheck(0xFF), then Get), the answers into
  // buf[0..n-1].
  void RequestRun(size_t n, uchar* buf);
  // A run of n exchanges of out[i], their answers into answers[0..n): the
  // first `checked` as SendAndGet with isdata[i], the rest as data requests
  // (SendCheck, then Get). Returns n.
  size_t ExchangeRun(const uchar* out, const uchar* isdata, size_t checked, size_t n,
                     uchar* answers);
  // While the card is busy: ESC among the keys waiting ends the program with
  // the abort message and status 255. Other keys stay waiting for the program.
  // `polls` is the number of busy polls of this wait so far; while
  // hold_escape is set, ESC in a wait of at most kPollCount polls stays
  // waiting too (see hold_escape).
  void CheckForEscape(uint64_t polls = 0);

  // Watches every wait for the card: told of each busy poll, with the count
  // of polls of this wait so far (1 on the first). The command mode ends a
  // wait that lasts too long by throwing from here.
  class WaitWatch {
   public:
    virtual ~WaitWatch() = default;
    virtual void Busy(uint64_t polls) = 0;
  };
  // `watch` is not owned; nullptr for none.
  void SetWaitWatch(WaitWatch* watch) { watch_ = watch; }

  Screen& screen() { return screen_; }
  Keyboard& keyboard() { return keyboard_; }

 private:
  bool Busy() { return (io_.In(static_cast<uint16_t>(port + 2)) & 1) != 0; }
  void WaitWhileBusy();
  // The rest of an exchange whose write is made and whose first status poll
  // found the card busy or not (`busy`): the wait with the ESC check and the
  // timeout message, then the answer.
  uchar AwaitAnswer(bool busy);
  void Compare(uchar isdata, uchar temp);

  Port& io_;
  Screen& screen_;
  Keyboard& keyboard_;
  WaitWatch* watch_ = nullptr;

 public:
  int port;        // the card's I/O base, set at start-up
  int resume = 1;  // 1: every page read and write is followed by the resume command
  // Wrong answers seen so far (each one also brings the mismatch message).
  // Long work compares it before and after to tell that its data is suspect.
  uint64_t mismatches = 0;
  // Set during long work that the user cancels with ESC between commands (a
  // range read): ESC typed while the card is merely slow stays waiting for
  // that work to see, so a command is never cut in half. A wait that has
  // already lasted past kPollCount polls (a console that stopped answering)
  // takes ESC as always: the abort message and status 255.
  bool hold_escape = false;

  // Scratch space of the read command's first run: the opening's bytes,
  // then kRunData data requests (FF, set once here), and its answers.
  static constexpr size_t kRunData = 64;
  uchar run_out[15 + kRunData];
  uchar run_answers[15 + kRunData];
};

// Command framing and control commands.
void SendLong(Link& link, int32_t lData);  // 4 exchanges, answered 01..04
int32_t GetLong(Link& link);               // 4 data requests 01..04, MSB first
int32_t GetStatus(Link& link);             // status command; leaves the console halted
void ResumePSX(Link& link);                // resume command
void ResetPSX(Link& link);                 // reset command with 0xBFC00000

// Memory transfers.
// Reads `Size` bytes at `Adress` into buf[0..Size-1]; the console stays halted.
void GetRamArea(Link& link, int32_t Adress, int16_t Size, uchar* buf);
// Reads the single byte at `Adress`; the console stays halted.
uchar GetByte(Link& link, int32_t Adress);
// Writes buf[0..Size-1] to `Adress`, then the resume command when
// link.resume is not 0.
void SendRamArea(Link& link, int32_t Adress, int16_t Size, const uchar* buf);

}  // namespace memkite
