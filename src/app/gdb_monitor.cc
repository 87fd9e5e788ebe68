// SPDX-License-Identifier: MIT
#include "app/gdb_monitor.h"

#include <sstream>

namespace memkite {

// Saves the link's observer before batch_ is built (members initialise in declaration order), then
// sets it again, so the server's stays in place whatever Batch's constructor did.
CommandModeMonitor::CommandModeMonitor(Link& link, Session& session)
    : link_(link), observer_(link.observer()), batch_(link, clock_, [](uint64_t) {}, &session) {
  link_.SetObserver(observer_);  // the server's, between commands
}

MonitorCommands::Use CommandModeMonitor::Takes(const std::string& line, std::string* name) const {
  const BatchCommand* c = FindBatchCommand(line);
  // With kNone, *name is left as it was.
  if (c == nullptr || c->monitor == MonitorUse::kNo) return Use::kNone;
  *name = c->name;
  return c->monitor == MonitorUse::kNamesFile ? Use::kNamesFile : Use::kRuns;
}

std::string CommandModeMonitor::Run(const std::string& line) {
  std::ostringstream out;
  batch_.SetOutput(out);
  try {
    ObserverScope scope(link_, &batch_);
    batch_.Execute(line);
  } catch (const BatchError& e) {
    // Appended to what the command printed before it failed, so the caller gets both.
    out << "memkite: " << e.message << "\n";
  } catch (const LinkTimedOut&) {
    out << "memkite: the console does not answer\n";
  }
  return out.str();
}

// The text in `out` is dropped; a BatchError becomes false, while LinkTimedOut passes on to the
// caller.
bool CommandModeMonitor::WriteDueLocks(std::string* error) {
  std::ostringstream out;
  batch_.SetOutput(out);
  try {
    ObserverScope scope(link_, &batch_);
    batch_.WriteDueLocks();
  } catch (const BatchError& e) {
    *error = e.message;
    return false;
  }
  return true;
}

}  // namespace memkite
