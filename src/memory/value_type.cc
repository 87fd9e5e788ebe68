// SPDX-License-Identifier: MIT
#include "memory/value_type.h"

#include <cctype>
#include <iterator>

namespace memkite {

// Width, sign, name and range of each value type, plus its little-endian coding. The ranges and
// both byte loops build on TypeSize; names and cycling index tables by the enum's number.
int TypeSize(ValueType type) {
  switch (type) {
    case ValueType::kU8:
    case ValueType::kS8:
      return 1;
    case ValueType::kU16:
    case ValueType::kS16:
      return 2;
    default:
      return 4;
  }
}

bool TypeSigned(ValueType type) {
  return type == ValueType::kS8 || type == ValueType::kS16 || type == ValueType::kS32;
}

const char* TypeName(ValueType type) {
  // Must keep the enum's order, since the enum value is the index.
  static constexpr const char* kNames[] = {"u8", "s8", "u16", "s16", "u32", "s32"};
  return kNames[static_cast<int>(type)];
}

bool ParseType(std::string_view text, ValueType* type) {
  for (ValueType t : kValueTypes) {
    const std::string_view name = TypeName(t);
    // Equal lengths keep text[i] below in bounds.
    if (name.size() != text.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(text[i])) != name[i]) same = false;
    }
    if (same) {
      *type = t;
      return true;
    }
  }
  return false;
}

ValueType NextType(ValueType type) {
  // For kS32, (5 + 1) % 6 is 0, so kU8 follows.
  return kValueTypes[(static_cast<int>(type) + 1) % std::size(kValueTypes)];
}

int64_t TypeMin(ValueType type) {
  return TypeSigned(type) ? -(int64_t{1} << (8 * TypeSize(type) - 1)) : 0;
}

int64_t TypeMax(ValueType type) {
  const int bits = 8 * TypeSize(type);
  // The 64-bit one keeps u32's shift by 32 defined, giving 4294967295.
  return TypeSigned(type) ? (int64_t{1} << (bits - 1)) - 1 : (int64_t{1} << bits) - 1;
}

uint32_t DecodeValue(const uint8_t* bytes, ValueType type) {
  uint32_t v = 0;
  // Starts at the top byte: 34 12 as u16 gives 0x1234.
  for (int i = TypeSize(type) - 1; i >= 0; --i) v = v << 8 | bytes[i];
  return v;
}

void EncodeValue(uint32_t bits, ValueType type, uint8_t* bytes) {
  // Bits above the type's width are dropped.
  for (int i = 0; i < TypeSize(type); ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
}

}  // namespace memkite
