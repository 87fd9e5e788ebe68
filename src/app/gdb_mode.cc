// SPDX-License-Identifier: MIT
// --gdb-server: the GDB server over the chosen link, the command mode's
// commands under its monitor.
#include <memory>
#include <string>

#include "app/gdb_monitor.h"
#include "app/mode_support.h"
#include "app/modes.h"
#include "app/paths.h"
#include "gdb/gdb_server.h"
#include "platform/net/tcp_server.h"

namespace memkite {

// --gdb-server: the address is checked before the link is opened.
int RunGdbMode(const Options& options) {
  std::string host, error;
  uint16_t port_number = 0;
  if (!ParseListenAddress(options.gdb_server, &host, &port_number, &error)) {
    GdbServer::Log(error);
    return 2;
  }
  const LinkSettings settings = SettingsFromEnvironment();
  int status = 0;
  std::unique_ptr<LinkChoice> choice = ChooseLink(settings, options.port, GdbServer::Log, &status);
  if (!choice) return status;
  GdbServer server(choice->port(), options.port, options.resume, [&choice] { choice->FlushTrace(); });
  server.SetReadSize(options.read_size);
  server.SetOnce(options.gdb_once);
  GdbSessionOptions session;
  session.target_xml = !options.gdb_no_xml;
  // The simulated console runs no code: no stub can run there.
  session.breakpoints = !PathsFromEnvironment().simulated;
  server.SetSessionOptions(session);
  CommandModeMonitor monitor(server.link(), server.session());
  server.SetMonitorCommands(&monitor);
  if (const int failed = server.Listen(options.gdb_server); failed != 0) return failed;
  {
    WaitHookGuard hook(*choice, [&server](uint64_t) { server.BridgeWait(); });
    status = server.Serve();
  }
  choice->FlushTrace();
  if (const std::string trace = choice->TraceReport(); !trace.empty()) GdbServer::Log(trace);
  server.RaisePendingSignal();
  return status;
}

}  // namespace memkite
