// SPDX-License-Identifier: MIT
#include "platform/sim/sim_card.h"

namespace memkite {

SimCard::SimCard(ProtocolEngine& engine, int port)
    : engine_(engine),
      data_port_(static_cast<uint16_t>(port)),
      status_port_(static_cast<uint16_t>(port + 2)) {}

// Out and In stay functions of their own (never inlined into Exchanges), so
// that a profile tells the simulator's share from the link's.
__attribute__((noinline)) void SimCard::Out(uint16_t addr, uint8_t value) {
  if (addr != data_port_) {
    ++stray_;
    return;
  }
  // A write while still busy starts the next exchange anyway; the register
  // goes on showing what it showed until that one is done.
  if (Ready()) previous_ = answer_;
  uint8_t answer = engine_.Answer(value);
  if (static_cast<int64_t>(writes_) == faults_.wrong_answer_at) answer = faults_.wrong_value;
  ++writes_;
  answer_ = answer;
  busy_left_ = faults_.busy_polls > 0 ? faults_.busy_polls : 0;
}

__attribute__((noinline)) uint8_t SimCard::In(uint16_t addr) {
  if (addr == data_port_) return Ready() ? answer_ : previous_;
  if (addr == status_port_) {
    ++polls_;
    uint8_t other = static_cast<uint8_t>(faults_.status_bits & 0xFE);
    if (faults_.never_ready) return other | 1;
    if (busy_left_ > 0) {
      --busy_left_;
      return other | 1;
    }
    return other;
  }
  ++stray_;
  return 0xFF;
}

// One exchange on the data register: the write, one status poll and, when
// the card is ready, the answer, with what Out and In do. Kept out of line
// like them, for the profile.
__attribute__((noinline)) bool SimCard::ExchangeOne(uint8_t value, uint8_t* answer) {
  if (Ready()) previous_ = answer_;
  uint8_t a = engine_.Answer(value);
  if (static_cast<int64_t>(writes_) == faults_.wrong_answer_at) a = faults_.wrong_value;
  ++writes_;
  answer_ = a;
  busy_left_ = faults_.busy_polls > 0 ? faults_.busy_polls : 0;
  ++polls_;
  if (faults_.never_ready) return false;
  if (busy_left_ > 0) {
    --busy_left_;
    return false;
  }
  *answer = a;
  return true;
}

size_t SimCard::AnswerRequests(size_t n, uint8_t* answers) {
  // A busy card, or one told to be, answers each poll on its own.
  if (faults_.never_ready || faults_.busy_polls > 0 || busy_left_ != 0) return 0;
  const int64_t wrong = faults_.wrong_answer_at;
  const auto first = static_cast<int64_t>(writes_);
  if (wrong >= first && static_cast<uint64_t>(wrong - first) < n)
    n = static_cast<size_t>(wrong - first);  // up to the spoiled answer, not over it
  if (n == 0) return 0;
  const size_t done = engine_.AnswerRequests(n, answers);
  if (done == 0) return 0;
  // Ready at every write: each one moves the answer before into previous_.
  previous_ = done >= 2 ? answers[done - 2] : answer_;
  answer_ = answers[done - 1];
  writes_ += done;
  polls_ += done;
  return done;
}

size_t SimCard::Exchanges(uint16_t data_port, const uint8_t* out, size_t n, uint8_t* answers) {
  if (data_port != data_port_) return Port::Exchanges(data_port, out, n, answers);
  size_t i = 0;
  while (i < n) {
    if (out[i] == 0xFF) {
      size_t k = i + 1;
      while (k < n && out[k] == 0xFF) ++k;
      const size_t done = AnswerRequests(k - i, answers + i);
      if (done > 0) {
        i += done;
        continue;
      }
    }
    if (!ExchangeOne(out[i], &answers[i])) return i;
    ++i;
  }
  return n;
}

}  // namespace memkite
