// SPDX-License-Identifier: MIT
// The program's modes, one file each; main only chooses among them. Each
// takes the scanned options and returns the exit status.
#pragma once
#include "app/options.h"

namespace memkite {

// --batch and --shell: batch_mode.cc.
int RunBatchMode(const Options& options);
// --gdb-server: gdb_mode.cc.
int RunGdbMode(const Options& options);
// The screen: screen_mode.cc.
int RunScreenMode(const Options& options);

}  // namespace memkite
