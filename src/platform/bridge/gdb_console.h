// SPDX-License-Identifier: MIT
// The console is any GDB remote-protocol server: PCSX-Redux, DuckStation,
// QEMU's gdbstub.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/bridge/remote_console.h"
#include "platform/bridge/tcp_stream.h"

namespace memkite {

// Uses only the requests that PCSX-Redux, DuckStation and QEMU all answer:
//   ?                  the stop reason, once at connect: "S00" (PCSX-Redux,
//                      running) means running, any other S or T reply halted
//   qSupported         once, before the first read: the PacketSize=N (hex) the server
//                      offers sets the reads' pieces to N / 2 bytes (the hex
//                      of a piece fills such a packet), at most kMaxPiece; a
//                      server that offers none (an empty or an error reply,
//                      no PacketSize) is read in pieces of kBlock
//   Ctrl-C (0x03)      halt; answered by a stop reply
//   c                  run on; no reply until the console stops again
//   g                  the registers, 8 hex digits each, little-endian; the
//                      program counter (the status word) is register 37
//   m A,L / M A,L:XX   read / write memory, in hex
// Every packet we send waits for its '+'; a '-' sends it again (three
// times at most), and a server that answers without acking is taken as
// having acked. Received packets are acked with '+'; stray '+' before them
// are skipped, as are console output ("O...") and stop replies that come
// when no stop was asked for.
// Quirks met: DuckStation pauses on connect, answers every '?' with S02 and
// maps addr & 0x1FFFFFFF but refuses a read that crosses from one region
// into the next (RAM is asked for at 0x80000000 + offset, in blocks inside
// RAM); PCSX-Redux answers '?' with S00 while running and S05 while paused.
// There is no reset in the subset: Reset reports a failure and leaves the
// console as it is.
class GdbConsole : public RemoteConsole {
 public:
  // The cache's block, and the pieces a read goes in when the server names
  // no packet size.
  static constexpr uint32_t kBlock = 1024;
  // The largest piece a read goes in, whatever packet size is offered.
  static constexpr uint32_t kMaxPiece = 32u << 10;
  static constexpr uint32_t kMaxStore = 1024;
  static constexpr int kConnectTimeoutMs = 3000;
  static constexpr int kReplyTimeoutMs = 5000;
  // The longest packet taken, as sent and unpacked: the largest piece's read
  // (two hex digits a byte) or the registers, with room to spare. Anything
  // longer is a server gone wrong, and the console is lost.
  static constexpr size_t kMaxPacket = 2 * kMaxPiece + 1024;

  // Connects to the GDB server at `host`:`port` and asks for the stop
  // reason. On success returns the console. On failure (nothing listening,
  // no GDB server, no answer) returns null with a message for the user in
  // *error.
  static std::unique_ptr<GdbConsole> Open(const std::string& host, uint16_t port,
                                          std::string* error);
  // The same over `connection`, named `where` in messages, timed by `clock`
  // (the steady clock when null; it must outlive the console).
  static std::unique_ptr<GdbConsole> Open(std::unique_ptr<Connection> connection,
                                          const std::string& where, std::string* error,
                                          Clock* clock = nullptr);

  void SetWaitHook(WaitHook hook) override { stream_.SetWaitHook(std::move(hook)); }
  // The bytes each m request asks for at most (from the server's PacketSize,
  // asked before the first read).
  uint32_t read_piece() const { return piece_; }

 protected:
  bool FetchRam(uint32_t offset, uint32_t size, uint8_t* out) override;
  bool StoreRam(uint32_t offset, uint32_t size, const uint8_t* data) override;
  bool PauseEmulator() override;
  bool RunEmulator() override;
  bool ResetEmulator() override;
  bool ReadPc(uint32_t* pc) override;

 private:
  explicit GdbConsole(Clock* clock) : RemoteConsole(kBlock, 1, 0, 1, kMaxStore), stream_(clock) {}
  // Each call below has the deadline of the request it belongs to: what the
  // server sends meanwhile (output, stray bytes, refusals) does not move it.
  // Sends one packet and waits for its ack. False after Lose.
  bool SendPacket(const std::string& payload, uint64_t deadline);
  // Reads the next packet into *payload and acks it; skips what comes
  // before a '$'. False after Lose.
  bool ReadPacket(std::string* payload, uint64_t deadline);
  // SendPacket, then the first reply that is not console output or a stop
  // reply. False after Lose; an error reply "Enn" is returned as it is.
  bool Request(const std::string& payload, std::string* reply);
  // Asks the server's features and takes the read pieces from its PacketSize.
  // False only when the connection is lost.
  bool AskPacketSize();
  // Lose, with what the stream met by `deadline`; returns false.
  bool LoseStream(const std::string& what, uint64_t deadline);

  TcpStream stream_;
  bool have_dollar_ = false;  // a '$' was taken while waiting for an ack
  bool asked_packet_size_ = false;
  uint32_t piece_ = kBlock;
};

}  // namespace memkite
