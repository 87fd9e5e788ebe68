// SPDX-License-Identifier: MIT
#include "platform/sim/simulator.h"

namespace memkite {

Simulator::Simulator(Clock& clock, int port) : console(clock), engine(console), card(engine, port) {}

}  // namespace memkite
