// SPDX-License-Identifier: MIT
// The console's run as the user drives it: frozen (halted, and kept halted
// after every later command), running, reset. One verb each, the same for a
// key of the main screen and for a command of the command mode: the front
// end says or shows the outcome, the verb does it. The link's resume flag
// holds the state (a frozen link sends no resume after its commands); a
// wrong or late answer goes to the link's observer, as every command's does.
#pragma once
#include <cstdint>
#include <string>

#include "link/link.h"

namespace memkite {

// Whether the console is frozen.
inline bool ConsoleFrozen(const Link& link) { return link.resume() == 0; }

// Halts the running console by reading its status word (in *status) and
// keeps it halted. Returns true with "console frozen" in *message; when it
// is frozen already, returns false with "the console is frozen already" and
// sends nothing.
bool FreezeConsole(Link& link, uint32_t* status, std::string* message);

// Lets the console run, and every later command resume it after its work.
// Returns true with "console running" in *message.
bool ResumeConsole(Link& link, std::string* message);

// Resets the console (it starts running from the ROM). Returns true with
// "console reset" in *message. A frozen run keeps its flag: the console is
// halted again by the next command, which the command mode sends at once.
bool ResetConsole(Link& link, std::string* message);

}  // namespace memkite
