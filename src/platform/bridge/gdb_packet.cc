// SPDX-License-Identifier: MIT
#include "platform/bridge/gdb_packet.h"

namespace memkite {

namespace {

// Wraps payloads in checksummed packets, undoes the encoding of received bodies, and turns bytes
// into hex text and back. GdbFrame escapes first and sums afterwards, because the checksum covers
// the bytes as sent. GdbUnpack sees just the body, so comparing the checksum is left to its
// caller.
const char kHex[] = "0123456789abcdef";

}  // namespace

uint8_t GdbChecksum(const std::string& body) {
  uint8_t sum = 0;
  for (char c : body) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
  return sum;
}

std::string GdbFrame(const std::string& payload) {
  std::string body;
  body.reserve(payload.size() + 8);
  for (char c : payload) {
    if (c == '$' || c == '#' || c == '}' || c == '*') {
      body += '}';
      body += static_cast<char>(c ^ 0x20);
    } else {
      body += c;
    }
  }
  uint8_t sum = GdbChecksum(body);
  std::string out = "$" + body + "#";
  out += kHex[sum >> 4];
  out += kHex[sum & 15];
  return out;
}

bool GdbUnpack(const std::string& body, std::string* payload, size_t max_size) {
  payload->clear();
  if (body.size() > max_size) return false;
  for (size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (payload->size() == max_size) return false;
    if (c == '}') {
      if (++i == body.size()) return false;
      *payload += static_cast<char>(body[i] ^ 0x20);
    } else if (c == '*') {
      // "x*n": x repeated n - 29 more times.
      if (payload->empty() || ++i == body.size()) return false;
      int n = static_cast<uint8_t>(body[i]) - 29;
      // The sign is tested before the cast, which would turn a negative count into a huge one. The
      // subtraction cannot wrap, as the payload is known to be shorter than max_size here.
      if (n < 0 || static_cast<size_t>(n) > max_size - payload->size()) return false;
      payload->append(static_cast<size_t>(n), payload->back());
    } else {
      *payload += c;
    }
  }
  return true;
}

std::string GdbToHex(const uint8_t* data, uint32_t size) {
  std::string out;
  out.reserve(size_t{size} * 2);
  for (uint32_t i = 0; i < size; ++i) {
    out += kHex[data[i] >> 4];
    out += kHex[data[i] & 15];
  }
  return out;
}

// On a bad digit the bytes before it are already in `out`, so its content means nothing after
// false.
bool GdbFromHex(const std::string& hex, uint8_t* out, uint32_t size) {
  if (hex.size() != size_t{size} * 2) return false;
  for (uint32_t i = 0; i < size; ++i) {
    int hi = HexDigitValue(hex[2 * i]), lo = HexDigitValue(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return true;
}

}  // namespace memkite
