// SPDX-License-Identifier: MIT
// The command mode's commands that a debugger's `monitor` runs: the rows of
// the command table marked for it (MonitorUse), over the GDB server's session
// and link. The command mode is the link's observer while they work, the
// server's again between them.
#pragma once
#include <string>

#include "batch/batch.h"
#include "gdb/gdb_server.h"
#include "link/link.h"
#include "platform/clock.h"
#include "session/session.h"

namespace memkite {

class CommandModeMonitor : public MonitorCommands {
 public:
  // REQUIRES: `link` and `session` outlive this.
  CommandModeMonitor(Link& link, Session& session);

  Use Takes(const std::string& line, std::string* name) const override;
  std::string Run(const std::string& line) override;
  bool WriteDueLocks(std::string* error) override;

 private:
  SteadyClock clock_;
  Link& link_;
  LinkObserver* observer_;
  Batch batch_;
};

}  // namespace memkite
