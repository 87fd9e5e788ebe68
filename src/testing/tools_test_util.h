// SPDX-License-Identifier: MIT
// For the tools' tests: the temporary folder of the platform's tests and the
// read commands seen on the link.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "link/link.h"
#include "testing/temp_folder.h"

namespace memkite {

// One read command as it went over the link: its address and length.
struct ReadCmd {
  uint32_t adr;
  uint32_t len;
  bool operator==(const ReadCmd&) const = default;
};

// Every command on the link, in order: the reads with their address and
// length, any other command as {code, 0xFFFFFFFF}.
inline std::vector<ReadCmd> Commands(const std::vector<uint8_t>& w) {
  std::vector<ReadCmd> out;
  for (size_t i = 0; i + 4 < w.size(); ++i) {
    if (!(w[i] == 0x00 && w[i + 1] == 0x69 && w[i + 2] == 0x69 && w[i + 3] == 0x6E)) continue;
    const uint8_t code = w[i + 4];
    if (code == kCmdRead && i + 17 <= w.size()) {
      auto word = [&](size_t at) {
        return (uint32_t{w[at]} << 24) | (uint32_t{w[at + 1]} << 16) | (uint32_t{w[at + 2]} << 8) |
               w[at + 3];
      };
      const uint32_t len = word(i + 13);
      out.push_back({word(i + 9), len});
      i += 16 + len;  // over the data requests, which may hold anything
    } else {
      out.push_back({code, 0xFFFFFFFF});
      i += 4;
    }
  }
  return out;
}

}  // namespace memkite
