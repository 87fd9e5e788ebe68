// SPDX-License-Identifier: MIT
// The link's byte sequences driven straight into a port, with none of the
// program's layers: no Link, no screen, no keyboard, no answer checks. The
// baseline that the program's figures are set against.
//
// Each function makes exactly the calls the program's link makes for the
// same work against a card that is never busy (the simulated console's
// default): the same plain writes (Out), the same runs of exchanges
// (P::Exchanges, each exchange one Out, one status poll and one read of the
// data register) cut at the same places, and the checksum byte as one Out
// and one read at once. So the baseline meets the simulated card's bulk path
// exactly where the program does, and its figures compare like with like:
// link_bench and hunt_bench check that the two sides' calls are equal, run
// by run (run_trace_port.h), before they measure anything.
//
// P is the concrete port type; calls are qualified (P::Out), so they are
// direct calls into the simulator rather than through the Port interface.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace memkite::bench {

template <typename P>
struct BareLink {
  P& card;
  uint16_t data_port;
  uint16_t status_port;

  BareLink(P& c, int port)
      : card(c),
        data_port(static_cast<uint16_t>(port)),
        status_port(static_cast<uint16_t>(port + 2)) {}

  void Send(uint8_t b) { card.P::Out(data_port, b); }
  // A run of n exchanges (n <= 128), the answers unchecked.
  void Run(const uint8_t* out, size_t n, uint8_t* answers) {
    for (size_t k = 0; k < n;) {
      k += card.P::Exchanges(data_port, out + k, n - k, answers + k);
      // Busy at exchange k: its write and poll are made; its answer, unchecked.
      if (k < n) answers[k++] = card.P::In(data_port);
    }
  }

  // The read command: `size` bytes at `adr` into buf. One run from the
  // preamble's first exchange through the length and the first 64 data
  // requests, the rest of the requests in runs of 64, the checksum byte,
  // the trailer's run of ten, the closing byte.
  void Read(uint32_t adr, uint32_t size, uint8_t* buf) {
    static constexpr size_t kHead = 15;
    uint8_t out[kHead + 64];
    const uint8_t head[kHead] = {0x69, 0x6E, 0x01, 0x01, 0x02, 0x03, 0x04,
                                 static_cast<uint8_t>(adr >> 24), static_cast<uint8_t>(adr >> 16),
                                 static_cast<uint8_t>(adr >> 8), static_cast<uint8_t>(adr),
                                 static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                                 static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
    std::memcpy(out, head, kHead);
    const uint32_t first = size < 64 ? size : 64;
    std::memset(out + kHead, 0xFF, first);
    uint8_t answers[kHead + 64];
    Send(0x00);
    Send(0x69);
    Run(out, kHead + first, answers);
    std::memcpy(buf, answers + kHead, first);
    for (uint32_t k = first; k < size;) {
      const uint32_t chunk = size - k < 64 ? size - k : 64;
      Run(out + kHead, chunk, buf + k);
      k += chunk;
    }
    Send(0x00);
    (void)card.P::In(data_port);  // the checksum byte, at once
    static constexpr uint8_t kTrailer[10] = {};
    Run(kTrailer, sizeof kTrailer, answers);
    Send(0x00);
  }
  uint8_t ReadByte(uint32_t adr) {
    uint8_t b = 0;
    Read(adr, 1, &b);
    return b;
  }
  void Resume() {
    static constexpr uint8_t kOut[3] = {0x69, 0x6E, 0x0D};
    uint8_t answers[3];
    Send(0x00);
    Send(0x69);
    Run(kOut, sizeof kOut, answers);
    Send(0x00);
  }

  // A page read as the view does it: 320 bytes, then the resume command.
  void PageRead(uint32_t adr, uint8_t* buf) {
    Read(adr, 320, buf);
    Resume();
  }

  // The text search's reads over the start addresses sstart..send (signed
  // order, inclusive) for an upper-case pattern of n characters: one read per
  // start address, and when its first byte matches, one for each further
  // character. Returns the first match, or 0 (and *found false).
  int32_t TextSearch(int32_t sstart, int32_t send, const uint8_t* pattern, int n, bool* found) {
    *found = false;
    for (int32_t a = sstart; a <= send;) {
      const auto ua = static_cast<uint32_t>(a);
      if (Upper(ReadByte(ua)) == pattern[0]) {
        bool equal = true;
        for (int i = 1; i < n; ++i) {
          if (Upper(ReadByte(ua + static_cast<uint32_t>(i))) != pattern[i]) equal = false;
        }
        if (equal) {
          *found = true;
          return a;
        }
      }
      if (a == send) break;
      a = static_cast<int32_t>(ua + 1);
    }
    return 0;
  }

  static uint8_t Upper(uint8_t c) {
    return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 'a' + 'A') : c;
  }
};

}  // namespace memkite::bench
