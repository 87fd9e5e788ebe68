// The byte exchange with the Comms-link card.
#include "link/link.h"

#include "platform/exit.h"

namespace memkite {

void Link::SendAndGet(uchar data, uchar isdata) {
  uint16_t to = kPollCount;
  Send(data);
  while (Busy()) {
    CheckForEscape();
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
    screen_.gotoxy(1, 1);
    screen_.StdoutPrintf(kMismatchFormat, isdata, temp);
  }
}

// Only ESC is taken: every other key the user types while the card is busy
// stays waiting for the program, so continuous diff does not eat keys.
void Link::CheckForEscape() {
  if (!keyboard_.KeyWaiting() || !keyboard_.EscapeWaiting()) return;
  keyboard_.TakeEscape();
  screen_.gotoxy(1, 2);
  screen_.StdoutWrite(kAbortMessage);
  ExitProgram(255);
}

}  // namespace memkite
