// SPDX-License-Identifier: MIT
// memkite --gdb-server [HOST:]PORT: the chosen link served to one GDB client
// at a time, with no screen, until the client detaches (D) or kills (k), or
// a signal ends the server. A client that breaks the protocol or goes away
// ends only its own session; the next one can connect.
#pragma once
#include "app/link_choice.h"
#include "app/options.h"

namespace memkite {

// Serves options.gdb_server over the link that `settings` chooses (the link
// is opened only after the address parses). Messages and the session log go
// to standard error. Returns the exit status: 0 after D or k; 2 for a bad
// address or link setting; 1 when the link or the address cannot be had.
// Ended by a signal, the process ends by that signal.
int RunGdbServer(const Options& options, const LinkSettings& settings);

}  // namespace memkite
