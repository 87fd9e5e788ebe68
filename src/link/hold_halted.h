// SPDX-License-Identifier: MIT
// Scoped changes of the link's state: the only ways, besides the user's
// frozen state, in which it changes.
#pragma once
#include "link/link.h"

namespace memkite {

// Keeps the console halted across several commands, as the frozen state
// would: link.resume() is 0 inside the scope and as it was again afterwards,
// also when the work inside ends by a throw.
class HoldHalted {
 public:
  explicit HoldHalted(Link& link) : link_(link), resume_(link.resume_) { link_.resume_ = 0; }
  ~HoldHalted() { link_.resume_ = resume_; }
  HoldHalted(const HoldHalted&) = delete;
  HoldHalted& operator=(const HoldHalted&) = delete;
  // link.resume() as it was before.
  int resume() const { return resume_; }

 private:
  Link& link_;
  int resume_;
};

// Marks long work that the user cancels with ESC between commands (a range
// read): ESC typed while the card is merely slow stays waiting for that work
// to see, so a command is never cut in half. A wait that has already lasted
// past kPollCount polls (a console that stopped answering) is cancelled as
// always. Nests: the mark is as it was again afterwards.
class HoldEscape {
 public:
  explicit HoldEscape(Link& link) : link_(link), held_(link.hold_escape_) {
    link_.hold_escape_ = true;
  }
  ~HoldEscape() { link_.hold_escape_ = held_; }
  HoldEscape(const HoldEscape&) = delete;
  HoldEscape& operator=(const HoldEscape&) = delete;

 private:
  Link& link_;
  bool held_;
};

}  // namespace memkite
