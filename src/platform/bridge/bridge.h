// SPDX-License-Identifier: MIT
// Bridges to emulated consoles: the link's card and the console side of the
// protocol (the simulator's ProtocolEngine and SimCard), in front of a
// console that lives in an emulator, so the program speaks its link
// protocol byte for byte to pcsxr or to a GDB server.
//
//   MEMKITE_LINK=pcsxr               pcsxr's debug socket at 127.0.0.1:12345
//   MEMKITE_LINK=pcsxr:HOST:PORT     ... at HOST:PORT
//   MEMKITE_LINK=gdb:HOST:PORT       a GDB remote-protocol server
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/bridge/remote_console.h"
#include "platform/port.h"
#include "platform/sim/protocol_engine.h"
#include "platform/sim/sim_card.h"

namespace memkite {

enum class BridgeKind { kPcsxr, kGdb };

struct BridgeTarget {
  BridgeKind kind = BridgeKind::kPcsxr;
  std::string host = "127.0.0.1";
  uint16_t port = 12345;
};

// True when `link_value` (MEMKITE_LINK) names a bridge: "pcsxr" or
// "pcsxr:..." or "gdb:...". Says nothing about whether the rest is valid.
bool IsBridgeLink(const std::string& link_value);

// Parses "pcsxr", "pcsxr:HOST:PORT" or "gdb:HOST:PORT" (PORT 1..65535,
// decimal; HOST a name, an IPv4 address or a bracketed IPv6 address). On
// success returns true with *out set. On failure returns false with a
// message naming the bad value in *error.
bool ParseBridgeLink(const std::string& link_value, BridgeTarget* out, std::string* error);

// Connects the console that `link_value` names. On success returns it. On
// failure (a bad value, an emulator that cannot be reached or does not
// answer) returns null with a message for the user in *error.
std::unique_ptr<RemoteConsole> OpenBridgeConsole(const std::string& link_value,
                                                 std::string* error);

// The card at I/O base `io_base` in front of a bridge console, for the Link.
// It is the simulated card, with two differences that come from the console
// being elsewhere:
// - once the console is lost (the emulator gone or silent), the card stays
//   busy: the data register takes no more bytes and the busy bit stays 1,
//   so the link shows its own timeout message and ESC ends the program.
//   The data requests (FF) of a read are still answered (0), since the link
//   waits for those without any message: the card sticks at the first other
//   byte, the checksum request after the data;
// - a failure the emulator reports spoils the answer it belongs to: the
//   data register shows that answer with every bit flipped, so an answer
//   the link checks brings its mismatch message. A write is sent to the
//   emulator when its command ends; a failure there spoils the next
//   command's first checked answer (its preamble's 69 -> 64).
// Writes waiting in the console are sent at the end of every command.
//
// Each request to the emulator has one deadline for its whole reply
// (RemoteConsole's timeouts); meanwhile the wait hook runs, so the screen
// goes out and ESC and the signals are answered there as in the card's own
// busy waits. A reply too long for the protocol, or memory running out in
// the middle of one, loses the console like silence does.
//
// A request is slow once it has waited kSlowRequestMicros: a wait hook
// answers ESC from then on, as in the wait of a card that is busy. Before
// that an ESC stays for the program, as with a card that answers at once,
// so that ESC pressed while the emulator works on a key as usual still
// ends the program the ordinary way.
inline constexpr uint64_t kSlowRequestMicros = 500'000;

class BridgeLink : public Port {
 public:
  BridgeLink(std::unique_ptr<RemoteConsole> console, int io_base = 0x0310);
  ~BridgeLink() override;

  void Out(uint16_t addr, uint8_t value) override;
  uint8_t In(uint16_t addr) override;
  // Exactly the accesses of Out and In one by one, made as direct calls: a
  // dump's megabytes of exchanges cost no dispatch per access.
  size_t Exchanges(uint16_t data_port, const uint8_t* out, size_t n, uint8_t* answers) override;
  // Tells the console which reads are coming (RemoteConsole::PlanReads).
  void AnnounceReads(uint32_t adr, uint64_t len) override { console_->PlanReads(adr, len); }

  // What runs while a request waits for the emulator; see
  // RemoteConsole::SetWaitHook. Null: nothing.
  void SetWaitHook(WaitHook hook) { console_->SetWaitHook(std::move(hook)); }

  RemoteConsole& console() { return *console_; }
  ProtocolEngine& engine() { return engine_; }
  SimCard& card() { return card_; }

 private:
  std::unique_ptr<RemoteConsole> console_;
  ProtocolEngine engine_;
  SimCard card_;
  uint16_t data_port_, status_port_;
  bool spoiled_ = false;         // the answer in the data register is spoiled
  bool spoil_preamble_ = false;  // spoil the next preamble answer 64
  bool stuck_ = false;           // busy for good: the console is lost
};

// OpenBridgeConsole, wrapped in a BridgeLink at `io_base`. On failure
// returns null with the message in *error.
std::unique_ptr<BridgeLink> OpenBridge(const std::string& link_value, int io_base,
                                       std::string* error);

}  // namespace memkite
