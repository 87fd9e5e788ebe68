// SPDX-License-Identifier: MIT
// The console is pcsxr, through its debug socket (pcsxr started with
// "Dbg = 1" and the interpreter, "Cpu = 1", in its config).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/bridge/remote_console.h"
#include "platform/bridge/tcp_stream.h"

namespace memkite {

// pcsxr 1.9.94's debug console, as found by trying it: lines of a 3-digit
// command and its arguments ending in CRLF, each answered by a line whose
// code is the command's plus 100 (an error: 5xx and a text), the greeting
// "000 ..." on connect.
//   103            status       203 0 running, 203 1 (or 2) paused
//   110            PC           210 PC=XXXXXXXX  (the status word)
//   130 S@A        read         230 S@A, then S raw bytes
//   140 S@A        write        240 S@A, after S raw bytes sent with it
//   390 / 391      pause/resume 490 / 491
//   399            reset        499
// Quirks, and what this class does about them:
// - only 0x80000000..0x801FFFFF is accepted (513 otherwise, also for a range
//   that runs past it): RAM is asked for at its cached address, whatever
//   mirror the link named (RemoteConsole);
// - the write loses its data, and leaves the server waiting for bytes that
//   never come, unless its line is padded with spaces to 256 characters
//   (CRLF included) and sent in the same send() as more than 256 bytes of
//   data: every write covers at least kMinStore bytes, read-modify-write
//   around the bytes the link wrote, while the console is paused;
// - "111" without a register gives one register, not all: the status word
//   comes from "110";
// - while paused the server answers about once a frame (some 17 ms) and a
//   read costs about the same whatever its size, so RAM is fetched in
//   blocks of kBlock bytes; reads the link announces (a dump, a scan) in one
//   request from where they begin to where they end; any other run of reads
//   (a search walking the range) in requests that reach kGrowth times as
//   far ahead as the run has read, so that the whole RAM costs three
//   requests rather than one a block;
// - with the internal (HLE) BIOS a reset clears RAM and leaves the program
//   counter at 0: the program that was loaded is gone until pcsxr loads it
//   again.
class PcsxrConsole : public RemoteConsole {
 public:
  static constexpr uint32_t kBlock = 64u << 10;
  static constexpr uint32_t kGrowth = 8;
  static constexpr uint32_t kMinStore = 512;
  static constexpr uint32_t kMaxStore = 4096;
  static constexpr int kConnectTimeoutMs = 3000;
  static constexpr int kReplyTimeoutMs = 5000;
  // The longest reply line taken: the longest the server sends echoes a
  // padded write line of 256 characters. A longer one is a server gone
  // wrong, and the console is lost.
  static constexpr size_t kMaxLine = 1024;

  // Connects to pcsxr's debug socket at `host`:`port` and learns whether the
  // emulated console is running. On success returns the console. On failure
  // (nothing listening, no greeting, no answer) returns null with a message
  // for the user in *error.
  static std::unique_ptr<PcsxrConsole> Open(const std::string& host, uint16_t port,
                                            std::string* error);
  // The same over `connection`, named `where` in messages, timed by `clock`
  // (the steady clock when null; it must outlive the console).
  static std::unique_ptr<PcsxrConsole> Open(std::unique_ptr<Connection> connection,
                                            const std::string& where, std::string* error,
                                            Clock* clock = nullptr);

  void SetWaitHook(WaitHook hook) override { stream_.SetWaitHook(std::move(hook)); }

 protected:
  bool FetchRam(uint32_t offset, uint32_t size, uint8_t* out) override;
  bool StoreRam(uint32_t offset, uint32_t size, const uint8_t* data) override;
  bool PauseEmulator() override;
  bool RunEmulator() override;
  bool ResetEmulator() override;
  bool ReadPc(uint32_t* pc) override;

 private:
  explicit PcsxrConsole(Clock* clock);
  // Sends `line` (CRLF added) and reads the reply line into *reply, skipping
  // the server's unprompted notices (codes 0xx), all by one deadline
  // (*deadline, set here when given). True when the reply's code is
  // `expect`; else false after Fail (another code) or Lose (no reply in
  // time).
  bool Command(const std::string& line, int expect, std::string* reply,
               uint64_t* deadline = nullptr);
  // Reads the next reply line by `deadline`, like Command.
  bool Reply(int expect, const std::string& what, std::string* reply, uint64_t deadline);

  TcpStream stream_;
  std::vector<uint8_t> write_msg_;  // the padded line and up to kMaxStore bytes
};

}  // namespace memkite
