// SPDX-License-Identifier: MIT
// The Comms-link card, simulated, in front of a protocol engine.
#pragma once
#include <cstdint>

#include "platform/port.h"
#include "platform/sim/protocol_engine.h"
#include "platform/sim/sim_faults.h"

namespace memkite {

// The card's two registers at any I/O base `port`:
//   port      write: hands the byte to the engine and starts an exchange;
//             read: the answer to the byte last written, once the card is
//             ready (while it is busy, still the answer before it)
//   port + 2  read: bit 0 busy; bits 1..7 from faults().status_bits (0)
// A write to the data register makes the card busy for faults().busy_polls
// status polls (0: ready at once). Every other access is harmless: writes
// are ignored, reads give FF, and both are counted in stray_accesses().
class SimCard : public Port {
 public:
  SimCard(ProtocolEngine& engine, int port = 0x0310);

  void Out(uint16_t addr, uint8_t value) override;
  uint8_t In(uint16_t addr) override;
  // Out and In one by one, as direct calls; a run of data requests (FF)
  // inside a read's data in bulk (AnswerRequests) where it can be.
  size_t Exchanges(uint16_t data_port, const uint8_t* out, size_t n, uint8_t* answers) override;
  // n exchanges of FF on the data register (each the write, one status
  // poll, the answer read) made at once, as far as the card has no fault
  // that could show in them (not busy, never_ready off, no wrong answer due)
  // and the engine answers them in bulk (ProtocolEngine::AnswerRequests):
  // the answers into answers[0..), the registers and the counts as the
  // accesses one by one leave them. Returns how many; 0: none made.
  size_t AnswerRequests(size_t n, uint8_t* answers);

  SimFaults& faults() { return faults_; }
  // Writes to the data register so far (the index the next one gets).
  uint64_t writes() const { return writes_; }
  // Status-register reads so far.
  uint64_t polls() const { return polls_; }
  // Accesses to anything but the data register and a read of the status
  // register.
  uint64_t stray_accesses() const { return stray_; }

 private:
  bool Ready() const { return !faults_.never_ready && busy_left_ == 0; }
  bool ExchangeOne(uint8_t value, uint8_t* answer);

  ProtocolEngine& engine_;
  uint16_t data_port_;
  uint16_t status_port_;
  SimFaults faults_;
  uint8_t answer_ = 0xFF;    // the answer of the exchange under way or last done
  uint8_t previous_ = 0xFF;  // what the data register showed before it
  int busy_left_ = 0;
  uint64_t writes_ = 0;
  uint64_t polls_ = 0;
  uint64_t stray_ = 0;
};

}  // namespace memkite
