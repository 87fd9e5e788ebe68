// SPDX-License-Identifier: MIT
// The command mode's commands under a debugger's monitor, as the GDB server
// runs them from the command table.
#include "app/gdb_monitor.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "testing/gdb_server_rig.h"
#include "testing/temp_folder.h"

namespace memkite {
namespace {

using namespace gdb_rig;
using Clock = std::chrono::steady_clock;

// A server whose monitor runs the command mode's commands.
struct MonitorRig : ServerRig {
  MonitorRig() : ServerRig(10000, 60000) {
    SetMonitor(std::make_unique<CommandModeMonitor>(server.link(), server.session()));
  }
};

// A client drives the console, never the files of whoever runs the server:
// a list it names is not opened, so nothing of a private file comes back,
// and the answer is the same whether the file exists or not.
TEST(GdbServerFiles, MonitorCommandsThatNameAFileAreRefusedUnread) {
  TempFolder dir;
  const std::string secret = dir.File("secret");
  std::ofstream(secret) << "root-only first line\n80100028 0190\nsecond secret line\n";
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  MonitorRig rig;
  ASSERT_TRUE(rig.Start()) << rig.Log();
  const int fd = rig.Connect();
  ASSERT_GE(fd, 0);
  bool closed = false;
  std::string answers[2][2];
  const std::string names[2] = {secret, dir.File("missing")};
  for (int n = 0; n < 2; ++n) {
    for (int v = 0; v < 2; ++v) {
      const std::string verb = v == 0 ? "cheats " : "import ";
      ASSERT_TRUE(Send(fd, GdbFrame("qRcmd," + HexOf(verb + names[n]))));
      const std::string got = Read(fd, 5, &closed, "$OK#");
      ASSERT_NE(got.find("$OK#"), std::string::npos) << got;
      ASSERT_TRUE(Send(fd, "+"));
      answers[n][v] = AllConsoleOutput(got);
      EXPECT_NE(answers[n][v].find("name files on the machine running memkite, not from the debugger"),
                std::string::npos) << answers[n][v];
      for (const char* line : {"root-only", "80100028", "second secret", "secret\"", "missing"}) {
        EXPECT_EQ(answers[n][v].find(line), std::string::npos) << line << " in " << answers[n][v];
      }
    }
  }
  EXPECT_EQ(answers[0][0], answers[1][0]) << "whether the file exists shows";
  EXPECT_EQ(answers[0][1], answers[1][1]) << "whether the file exists shows";
  ASSERT_TRUE(Send(fd, GdbFrame("qRcmd," + HexOf("cheat-list"))));
  const std::string list = AllConsoleOutput(Read(fd, 5, &closed, "$OK#"));
  EXPECT_EQ(list.find("root-only"), std::string::npos) << "no list was loaded: " << list;
  EXPECT_EQ(rig.Log().find("root-only"), std::string::npos) << rig.Log();
  close(fd);
}

// A monitor command is one line of the log, whatever it holds: a newline in
// it cannot make a line of its own, nor an escape sequence reach the
// terminal the log goes to.
TEST(GdbServerFiles, AMonitorCommandIsOneLogLineWithItsControlsShown) {
  MonitorRig rig;
  ASSERT_TRUE(rig.Start()) << rig.Log();
  const int fd = rig.Connect();
  ASSERT_GE(fd, 0);
  bool closed = false;
  ASSERT_TRUE(Send(fd, GdbFrame("qRcmd," + HexOf("codes\nmemkite: client 10.0.0.1 detached\x1b[2J"))));
  Read(fd, 5, &closed, "$OK#");
  ASSERT_TRUE(rig.LogSays("monitor codes")) << rig.Log();
  const std::string log = rig.Log();
  EXPECT_NE(log.find("monitor codes\\nmemkite: client 10.0.0.1 detached\\e[2J\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("\nmemkite: client 10.0.0.1"), std::string::npos) << log;
  EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
  close(fd);
}

}  // namespace
}  // namespace memkite
