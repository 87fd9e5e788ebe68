// SPDX-License-Identifier: MIT
// The console link: the byte exchange with the Comms-link card, the command
// framing and the memory transfers built on it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/port.h"

namespace memkite {

using uchar = uint8_t;

// Busy polls that SendAndGet counts before each timeout report (it comes at
// the 30001st busy poll and after every further 30001).
inline constexpr uint16_t kPollCount = 30000;

// Command codes, each answered by the console with 0x00.
inline constexpr uchar kCmdRead = 0x01, kCmdStatus = 0x07, kCmdWrite = 0x09,
                       kCmdResume = 0x0D, kCmdReset = 0x14;

// What the link has to report, told to the front end that installs it: the
// screen writes the messages on rows 1 and 2, the command mode turns them
// into its errors, the GDB server into its error replies. The link itself
// knows only the wire.
class LinkObserver {
 public:
  virtual ~LinkObserver() = default;
  // Each busy poll of a wait for the card, with the count of polls of this
  // wait so far (1 on the first). May end the wait by throwing.
  virtual void Busy(uint64_t polls) { (void)polls; }
  // An answer is late: the 30001st busy poll of a checked exchange, and every
  // 30001st after it. The wait goes on.
  virtual void Timeout() {}
  // The console answered `received` where `expected` was due. The command
  // goes on to its end.
  virtual void Mismatch(uchar expected, uchar received) {
    (void)expected;
    (void)received;
  }
  // Asked at each busy poll, after Busy: whether the user wants the program
  // ended now. `held` is true while work that cancels itself between commands
  // runs (HoldEscape) and the wait has not yet lasted kPollCount polls: only a
  // console that stopped answering should be cancelled then. On true the link
  // calls Cancel().
  virtual bool CancelNow(uint64_t polls, bool held) {
    (void)polls;
    (void)held;
    return false;
  }
  // Ends the work from inside a wait; never returns (throws). The default ends
  // the program with status 255.
  virtual void Cancel();
};

// The card at `port` and the state the link keeps for the whole run.
//
// Every operation is complete when it returns. A late answer is waited for
// (Timeout to the observer), a wrong one reported (Mismatch); neither stops a
// command. A cancel asked for while the card is busy ends the wait
// (LinkObserver::Cancel).
class Link {
 public:
  explicit Link(Port& io, int io_base = 0x0310) : io_(io), port_(io_base) {}

  // Writes `data` to the data register; no wait, no read.
  void Send(uchar data) { io_.Out(static_cast<uint16_t>(port_), data); }
  // Writes `data` and waits for the card, with the cancel check but no
  // timeout. Inline, with Send and Get: a page read makes 320 data requests.
  void SendCheck(uchar data) {
    Send(data);
    if (Busy()) WaitWhileBusy();
  }
  // Reads the data register once, at once.
  uchar Get() { return io_.In(static_cast<uint16_t>(port_)); }
  // Writes `data`, waits for the card (cancel check, timeout report), reads
  // the answer and reports it as a mismatch when it is not `isdata`.
  void SendAndGet(uchar data, uchar isdata);
  // SendAndGet(out[i], isdata[i]) for i = 0..n-1, on the port's fast path
  // while the card answers at once. The accesses and the waits are the same
  // as those of the calls one by one; the mismatches are reported the same
  // too, once the run's answers are in.
  void SendAndGetRun(const uchar* out, const uchar* isdata, size_t n);
  // n data requests (SendCheck(0xFF), then Get), the answers into
  // answers_out[0..n-1].
  void RequestRun(size_t n, uchar* answers_out);
  // A run of n exchanges of out[i], their answers into answers_out[0..n):
  // the first `checked` as SendAndGet with isdata[i], the rest as data
  // requests (SendCheck, then Get). Returns n.
  size_t ExchangeRun(const uchar* out, const uchar* isdata, size_t checked, size_t n,
                     uchar* answers_out);

  // Tells the port that read commands for [adr, adr + len) follow, the
  // console halted throughout (Port::AnnounceReads); no access, no byte.
  void AnnounceReads(uint32_t adr, uint64_t len) { io_.AnnounceReads(adr, len); }

  // `observer` is not owned; nullptr for none (nothing reported, nothing
  // cancelled).
  void SetObserver(LinkObserver* observer) { observer_ = observer; }
  LinkObserver* observer() const { return observer_; }

  // The card's I/O base, set at start-up.
  int port() const { return port_; }
  // 1: every page read and write is followed by the resume command; 0: the
  // console stays frozen.
  int resume() const { return resume_; }
  // The frozen state the user chose (the frozen start, the freeze key). Work
  // that keeps the console halted across several commands uses HoldHalted.
  void SetResume(int resume) { resume_ = resume; }
  // Wrong answers seen so far. Long work compares it before and after to
  // tell that its data is suspect.
  uint64_t mismatches() const { return mismatches_; }
  // Whether long work that the user cancels between commands runs now (see
  // HoldEscape).
  bool escape_held() const { return hold_escape_; }
  // Bytes per read command of long work (ranges, dumps, a debugger's reads):
  // kPageSize unless set. The page view always reads its page.
  int read_size() const { return read_size_; }
  // REQUIRES: 1 <= size <= kMaxReadSize.
  void SetReadSize(int size) { read_size_ = size; }

 private:
  friend class HoldHalted;
  friend class HoldEscape;

  bool Busy() { return (io_.In(static_cast<uint16_t>(port_ + 2)) & 1) != 0; }
  void WaitWhileBusy();
  // One busy poll's reports: Busy, then the cancel question.
  void OnBusy(uint64_t polls);
  // The rest of an exchange whose write is made and whose first status poll
  // found the card busy or not (`busy`): the wait with the cancel check and
  // the timeout report, then the answer.
  uchar AwaitAnswer(bool busy);
  void Compare(uchar isdata, uchar temp);

  Port& io_;
  LinkObserver* observer_ = nullptr;
  const int port_;
  int resume_ = 1;
  int read_size_ = 320;  // kPageSize
  uint64_t mismatches_ = 0;
  bool hold_escape_ = false;
};

// Command framing and control commands.
void SendLong(Link& link, int32_t lData);  // 4 exchanges, answered 01..04
int32_t GetLong(Link& link);               // 4 data requests 01..04, MSB first
int32_t GetStatus(Link& link);             // status command; leaves the console halted
void ResumePSX(Link& link);                // resume command
void ResetPSX(Link& link);                 // reset command with 0xBFC00000

// Memory transfers.
inline constexpr int kPageSize = 320;    // the page view's page: 20 rows of 16
inline constexpr int kBufferSize = 512;  // the page buffers; bytes 0..319 used
// The most a read command can ask for: its length travels as a signed 16-bit
// count widened to 32 bits.
inline constexpr int kMaxReadSize = 32767;
// Reads the page at `adr` into page_out[0..kPageSize-1], then the resume
// command when link.resume() is not 0.
void ReadPage(Link& link, int32_t adr, uchar* page_out);
// Reads `Size` bytes at `Adress` into buf_out[0..Size-1]; the console stays
// halted.
void GetRamArea(Link& link, int32_t Adress, int16_t Size, uchar* buf_out);
// Reads the single byte at `Adress`; the console stays halted.
uchar GetByte(Link& link, int32_t Adress);
// Writes buf[0..Size-1] to `Adress`, then the resume command when
// link.resume() is not 0.
void SendRamArea(Link& link, int32_t Adress, int16_t Size, const uchar* buf);

// Puts `observer` in the link's one observer slot for as long as it lives,
// and what was there before back after, however the scope ends (a front end
// lending the link to another's commands).
class ObserverScope {
 public:
  ObserverScope(Link& link, LinkObserver* observer) : link_(link), before_(link.observer()) {
    link_.SetObserver(observer);
  }
  ~ObserverScope() { link_.SetObserver(before_); }
  ObserverScope(const ObserverScope&) = delete;
  ObserverScope& operator=(const ObserverScope&) = delete;

 private:
  Link& link_;
  LinkObserver* before_;
};

}  // namespace memkite
