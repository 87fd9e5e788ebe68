// The byte exchange with the Comms-link card.
#include "link/link.h"

#include "platform/exit.h"

namespace memkite {

void Link::SendAndGet(uchar data, uchar isdata) {
  Send(data);
  Compare(isdata, AwaitAnswer(Busy()));
}

uchar Link::AwaitAnswer(bool busy) {
  uint16_t to = kPollCount;
  uint64_t polls = 0;
  while (busy) {
    ++polls;
    if (watch_ != nullptr) watch_->Busy(polls);
    CheckForEscape(polls);
    if (to == 0) {
      to = kPollCount;
      screen_.gotoxy(1, 1);
      screen_.StdoutWrite(kTimeoutMessage);
    } else {
      --to;
    }
    busy = Busy();
  }
  return Get();
}

void Link::Compare(uchar isdata, uchar temp) {
  if (temp != isdata) {
    ++mismatches;
    screen_.gotoxy(1, 1);
    screen_.StdoutPrintf(kMismatchFormat, isdata, temp);
  }
}

void Link::SendAndGetRun(const uchar* out, const uchar* isdata, size_t n) {
  uchar answers[64];
  const auto data_port = static_cast<uint16_t>(port);
  while (n > 0) {
    const size_t chunk = n < sizeof answers ? n : sizeof answers;
    const size_t done = io_.Exchanges(data_port, out, chunk, answers);
    uchar differ = 0;
    for (size_t i = 0; i < done; ++i) differ |= static_cast<uchar>(answers[i] ^ isdata[i]);
    if (differ != 0) {
      for (size_t i = 0; i < done; ++i) Compare(isdata[i], answers[i]);
    }
    if (done < chunk) {
      // The card was busy at exchange `done`: its write and first poll are
      // made; wait for it as SendAndGet would.
      Compare(isdata[done], AwaitAnswer(true));
      out += done + 1;
      isdata += done + 1;
      n -= done + 1;
    } else {
      out += chunk;
      isdata += chunk;
      n -= chunk;
    }
  }
}

namespace {
struct Requests {
  uchar bytes[64];
  constexpr Requests() : bytes() {
    for (uchar& b : bytes) b = 0xFF;
  }
};
constexpr Requests kRequests;
}  // namespace

void Link::RequestRun(size_t n, uchar* buf) {
  const uchar* const out = kRequests.bytes;
  const auto data_port = static_cast<uint16_t>(port);
  while (n > 0) {
    const size_t chunk = n < sizeof kRequests.bytes ? n : sizeof kRequests.bytes;
    const size_t done = io_.Exchanges(data_port, out, chunk, buf);
    if (done < chunk) {
      // As SendCheck: the wait without a timeout, then the answer.
      WaitWhileBusy();
      buf[done] = Get();
      buf += done + 1;
      n -= done + 1;
    } else {
      buf += chunk;
      n -= chunk;
    }
  }
}

// Only ESC is taken: every other key the user types while the card is busy
// stays waiting for the program, so continuous diff does not eat keys.
void Link::CheckForEscape(uint64_t polls) {
  if (!keyboard_.KeyWaiting() || !keyboard_.EscapeWaiting()) return;
  if (hold_escape && polls <= kPollCount) return;
  keyboard_.TakeEscape();
  screen_.gotoxy(1, 2);
  screen_.StdoutWrite(kAbortMessage);
  ExitProgram(255);
}

// Data requests have no timeout message; the watch and the ESC check are
// the same as in SendAndGet.
void Link::WaitWhileBusy() {
  uint64_t polls = 0;
  do {
    ++polls;
    if (watch_ != nullptr) watch_->Busy(polls);
    CheckForEscape(polls);
  } while (Busy());
}

}  // namespace memkite
