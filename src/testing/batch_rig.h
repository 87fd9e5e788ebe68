// SPDX-License-Identifier: MIT
// For tests of the command mode: a script run through a fresh Batch on the
// rig's link, each sleep moving the rig's fake clock, and what it printed.
#pragma once
#include <functional>
#include <sstream>
#include <string>

#include "batch/batch.h"
#include "testing/sim_link_rig.h"

namespace memkite {

struct BatchRig : SimLinkRig {
  // Runs `script` and returns its exit status; `out` and `err` hold what it
  // printed. `setup` may prepare the command mode (its session) first.
  // (A fixture that is also a ::testing::Test names its own Run.)
  int RunScript(const std::string& script, const std::function<void(Batch&)>& setup = {}) {
    Batch batch(link, batch_clock ? *batch_clock : clock, [this](uint64_t ms) {
      slept += ms;
      clock.Advance(ms * 1000);
    });
    if (setup) setup(batch);
    std::istringstream in(script);
    std::ostringstream out_stream, err_stream;
    const int status = batch.Run(in, out_stream, err_stream);
    out = out_stream.str();
    err = err_stream.str();
    return status;
  }
  std::string out, err;
  Clock* batch_clock = nullptr;  // the clock the command mode reads, when not the rig's
  uint64_t slept = 0;            // the ms its sleeps asked for
};

}  // namespace memkite
