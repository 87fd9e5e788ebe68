// SPDX-License-Identifier: MIT
// The types of the values the hunt and the watch list read at a console
// address: little-endian, as the console keeps them.
#pragma once
#include <cstdint>
#include <string_view>

namespace memkite {

enum class ValueType : uint8_t { kU8, kS8, kU16, kS16, kU32, kS32 };

inline constexpr ValueType kValueTypes[] = {ValueType::kU8,  ValueType::kS8,  ValueType::kU16,
                                            ValueType::kS16, ValueType::kU32, ValueType::kS32};

// 1, 2 or 4.
int TypeSize(ValueType type);
bool TypeSigned(ValueType type);
// "u8", "s8", "u16", "s16", "u32", "s32".
const char* TypeName(ValueType type);
// Takes the names TypeName gives, in either case. On success returns true and
// sets *type; on failure returns false and leaves it.
bool ParseType(std::string_view text, ValueType* type);
// The type after `type` in kValueTypes, the last going round to the first.
ValueType NextType(ValueType type);
// The smallest and largest value of the type.
int64_t TypeMin(ValueType type);
int64_t TypeMax(ValueType type);

// The bit pattern in bytes[0..TypeSize-1], in the low bytes of a uint32_t
// (upper bits zero), and back.
uint32_t DecodeValue(const uint8_t* bytes, ValueType type);
void EncodeValue(uint32_t bits, ValueType type, uint8_t* bytes);

// The value in bytes[0..TypeSize-1] as a number, the signed types' negative
// ones below zero. Inline: the hunt's scans call it for every candidate.
inline int64_t DecodeNumber(const uint8_t* p, ValueType type) {
  switch (type) {
    case ValueType::kU8:
      return p[0];
    case ValueType::kS8:
      return static_cast<int8_t>(p[0]);
    case ValueType::kU16:
      return static_cast<uint16_t>(p[0] | (p[1] << 8));
    case ValueType::kS16:
      return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
    case ValueType::kU32:
      return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24));
    default:
      return static_cast<int32_t>(static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16) |
                                                        (uint32_t{p[3]} << 24)));
  }
}

}  // namespace memkite
