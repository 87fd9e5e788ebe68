// SPDX-License-Identifier: MIT
// The bridge to a GDB server, its emulator played from the fuzz input on a
// fake clock; the input's layout and the checks are in bridge_peer.h.
#include <cstddef>
#include <cstdint>

#include "bridge_peer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bridge_fuzz::Run(bridge_fuzz::Kind::kGdb, data, size);
  return 0;
}
