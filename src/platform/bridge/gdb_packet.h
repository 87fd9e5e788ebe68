// SPDX-License-Identifier: MIT
// The framing of the GDB remote protocol: "$payload#cc", cc the sum of the
// payload's bytes modulo 256 in two hex digits.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/hex_text.h"  // HexDigitValue: the packets' hex digits

namespace memkite {

// The packet that carries `payload` ('$', '#', '}' and '*' in it escaped).
std::string GdbFrame(const std::string& payload);

// The payload of a received packet body (the bytes between '$' and '#'):
// '}' escapes and '*' run-length encoding undone. On a malformed body, or
// one whose payload would be longer than `max_size`, returns false.
bool GdbUnpack(const std::string& body, std::string* payload, size_t max_size = SIZE_MAX);

// The checksum of a packet body as sent.
uint8_t GdbChecksum(const std::string& body);

// Hex text of `size` bytes, and back. GdbFromHex returns false unless `hex`
// holds exactly 2 * size hex digits.
std::string GdbToHex(const uint8_t* data, uint32_t size);
bool GdbFromHex(const std::string& hex, uint8_t* out, uint32_t size);

}  // namespace memkite
