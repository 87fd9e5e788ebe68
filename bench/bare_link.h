// SPDX-License-Identifier: MIT
// The link's byte sequences driven straight into a port, with none of the
// program's layers: no Link, no screen, no keyboard, no answer checks. The
// baseline that the program's figures are set against.
//
// Each function writes and reads exactly what the program does for the same
// work against a card that is never busy (the simulated console's default):
// a plain write is one Out; an exchange and a data request are one Out, one
// status poll and one read of the data register; the checksum byte is one
// Out and one read at once. link_bench checks that the two traces are equal
// before it measures anything.
//
// P is the concrete port type; calls are qualified (P::Out), so they are
// direct calls into the simulator rather than through the Port interface.
// A read's data requests go as runs of exchanges (P::Exchanges), as the
// program's link makes them: the simulated card serves those runs in bulk,
// for the baseline as for the program, with the same accesses.
#pragma once
#include <cstddef>
#include <cstdint>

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
  // An exchange or a data request: the answer, unchecked.
  uint8_t Exchange(uint8_t b) {
    card.P::Out(data_port, b);
    (void)card.P::In(status_port);
    return card.P::In(data_port);
  }
  void Long(uint32_t v) {
    Exchange(static_cast<uint8_t>(v >> 24));
    Exchange(static_cast<uint8_t>(v >> 16));
    Exchange(static_cast<uint8_t>(v >> 8));
    Exchange(static_cast<uint8_t>(v));
  }
  void Open(uint8_t code) {
    Send(0x00);
    Send(0x69);
    Exchange(0x69);
    Exchange(0x6E);
    Exchange(code);
  }

  // The read command: `size` bytes at `adr` into buf.
  void Read(uint32_t adr, uint32_t size, uint8_t* buf) {
    Open(0x01);
    Exchange(0x01);
    Exchange(0x02);
    Exchange(0x03);
    Exchange(0x04);
    Long(adr);
    Long(size);
    static constexpr uint8_t kRequests[64] = {
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (uint32_t k = 0; k < size;) {
      const uint32_t chunk = size - k < 64 ? size - k : 64;
      size_t done = card.P::Exchanges(data_port, kRequests, chunk, buf + k);
      // Busy at that one: its write and poll are made; its answer, unchecked.
      if (done < chunk) buf[k + done++] = card.P::In(data_port);
      k += static_cast<uint32_t>(done);
    }
    Send(0x00);
    (void)card.P::In(data_port);  // the checksum byte, at once
    Long(0);
    Long(0);
    Exchange(0x00);
    Exchange(0x00);
    Send(0x00);
  }
  uint8_t ReadByte(uint32_t adr) {
    uint8_t b = 0;
    Read(adr, 1, &b);
    return b;
  }
  void Resume() {
    Open(0x0D);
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
