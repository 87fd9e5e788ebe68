// SPDX-License-Identifier: MIT
// Faults that the simulated card can be told to show, for tests.
#pragma once
#include <cstdint>
#include <string>

namespace memkite {

// Fault settings of the simulated card. The defaults are a healthy card.
struct SimFaults {
  int busy_polls = 0;            // each exchange reads busy for this many status polls
  bool never_ready = false;      // the card never becomes ready (busy bit stays 1)
  int64_t wrong_answer_at = -1;  // 0-based index of the data-register write whose answer is spoiled
  uint8_t wrong_value = 0xFF;    // the answer given instead
  uint8_t status_bits = 0;       // bits 1..7 of the status register (bit 0 is the busy bit
                                 // and is ignored here): lets a test check that only bit 0 counts
};

// Parses a comma-separated list of fault settings into *out:
//   busy=N          N >= 0 busy polls per exchange
//   never_ready     the busy bit stays 1
//   wrong_at=K      K >= 0: the answer to data-register write K is spoiled
//   wrong_value=V   0..255, the spoiled answer (default 0xFF)
//   status_bits=V   0..255, the other bits of the status register
// Numbers are decimal, or hex with a 0x prefix. Any subset, any order; later
// settings win. nullptr or "" means no faults.
// REQUIRES: out is not nullptr.
// On success returns true with *out reset to the defaults and then set as
// listed. On failure returns false, *out unchanged, and a message naming the
// bad item in *error (when `error` is not nullptr).
bool ParseSimFaults(const char* text, SimFaults* out, std::string* error);

}  // namespace memkite
