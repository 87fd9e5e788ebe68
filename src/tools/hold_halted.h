// SPDX-License-Identifier: MIT
// Keeps the console halted across several commands, as the frozen state
// would: link.resume is 0 inside the scope and as it was again afterwards,
// also when ESC ends the program inside.
#pragma once
#include "link/link.h"

namespace memkite {

class HoldHalted {
 public:
  explicit HoldHalted(Link& link) : link_(link), resume_(link.resume) { link_.resume = 0; }
  ~HoldHalted() { link_.resume = resume_; }
  HoldHalted(const HoldHalted&) = delete;
  HoldHalted& operator=(const HoldHalted&) = delete;
  // link.resume as it was before.
  int resume() const { return resume_; }

 private:
  Link& link_;
  int resume_;
};

}  // namespace memkite
