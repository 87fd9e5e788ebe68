// SPDX-License-Identifier: MIT
// Real emulators for the bridge tests, started as children of the test:
// pcsxr headless under Xvfb, and QEMU's gdbstub. Both run inside a network
// namespace of the test process's own (loopback only), since pcsxr listens
// on every interface.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace memkite::peers {

// Puts this process into a network namespace of its own with loopback up
// (once; later calls return the first result). On failure returns false
// with the reason in *why.
bool EnterPrivateNetwork(std::string* why);

// A child process, ended (`stop_signal`, then SIGKILL) when this goes away.
class Child {
 public:
  explicit Child(int stop_signal = 15) : stop_signal_(stop_signal) {}
  ~Child() { Stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Starts `argv` with `env` added to this process's environment, output to
  // `log`. On failure returns false.
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& log);
  bool Running();
  void Stop();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int stop_signal_;
};

// Where a program is, or "" when it is not installed.
std::string FindProgram(const std::string& name);

// pcsxr running `exe` under Xvfb, its debug socket at 127.0.0.1:12345.
// REQUIRES: EnterPrivateNetwork() succeeded.
class PcsxrPeer {
 public:
  // On success returns true; the socket accepts connections. On failure
  // returns false with the reason in *why.
  bool Start(const std::string& exe, std::string* why);
  void Stop();
  std::string link() const { return "pcsxr:127.0.0.1:12345"; }

 private:
  std::string home_;
  Child xvfb_;
  Child pcsxr_{2};  // pcsxr ignores SIGTERM; SIGINT ends it
};

// QEMU's Malta board halted at reset with `elf` loaded, its gdbstub at
// 127.0.0.1 on a free port.
class QemuPeer {
 public:
  bool Start(const std::string& elf, std::string* why);
  void Stop();
  std::string link() const { return "gdb:127.0.0.1:" + std::to_string(port_); }

 private:
  uint16_t port_ = 0;
  Child qemu_;
};

enum class Peer { kPcsxr, kQemu };

// Either emulator running the test console program, for tests that run over
// both: pcsxr takes the PS-X EXE, QEMU the ELF.
class Emulator {
 public:
  enum class Outcome { kUp, kSkip, kFail };
  // Enters the private network and starts `which`. kUp: it is ready. kSkip:
  // the program was not built, there is no private network or the emulator
  // is not installed; kFail: it would not start. Both with the reason in *why.
  Outcome Start(Peer which, const std::string& exe, const std::string& elf, std::string* why);
  // Ends the emulator (a test may end it early to see it gone).
  void Stop();
  // The MEMKITE_LINK value that reaches it.
  std::string link() const;

 private:
  Peer which_ = Peer::kPcsxr;
  PcsxrPeer pcsxr_;
  QemuPeer qemu_;
};

// Waits until something accepts TCP connections at 127.0.0.1:`port`.
bool WaitForListener(uint16_t port, int timeout_ms);

}  // namespace memkite::peers
