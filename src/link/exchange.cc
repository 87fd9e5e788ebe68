// The byte exchange with the Comms-link card.
#include "link/link.h"

#include "platform/exit.h"

namespace memkite {

void Link::SendAndGet(uchar data, uchar isdata) {
  uint16_t to = kPollCount;
  uint64_t polls = 0;
  Send(data);
  while (Busy()) {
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
  }
  const uchar temp = Get();
  if (temp != isdata) {
    ++mismatches;
    screen_.gotoxy(1, 1);
    screen_.StdoutPrintf(kMismatchFormat, isdata, temp);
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
