// SPDX-License-Identifier: MIT
#include "session/console_run.h"

namespace memkite {

// The verbs share the link's resume flag: freezing clears it, resuming sets it and sends a resume,
// and a reset leaves it as it was.
bool FreezeConsole(Link& link, uint32_t* status, std::string* message) {
  if (ConsoleFrozen(link)) {
    *message = "the console is frozen already";
    return false;
  }
  *status = static_cast<uint32_t>(GetStatus(link));  // the status command leaves it halted
  link.SetResume(0);
  *message = "console frozen";
  return true;
}

bool ResumeConsole(Link& link, std::string* message) {
  // The flag covers later commands; ResumePSX restarts the console now.
  link.SetResume(1);
  ResumePSX(link);
  *message = "console running";
  return true;
}

bool ResetConsole(Link& link, std::string* message) {
  ResetPSX(link);
  *message = "console reset";
  return true;
}

}  // namespace memkite
