// SPDX-License-Identifier: MIT
// What a hunt looks for at each candidate address: a number (the integer
// types, or fixed point, as the console keeps fractions with no floating
// point), a byte array or text with wildcards, or a group of numbers at known
// distances from a start (x, y and lives of one record).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "memory/pattern_search.h"
#include "memory/value_type.h"

namespace memkite {

enum class ScanKind : uint8_t { kNumber, kBytes, kGroup };

// A number as the console keeps it: an integer type, or fixed point over its
// bits (fx[s]I.F: I integer and F fraction bits, I + F = 16 or 32, signed
// with the s). Values are its raw bits read as the storage type: fixed point
// 1.5 in fxs4.12 is 0x1800. Raw values compare as the numbers they stand for.
struct NumberType {
  ValueType storage = ValueType::kU8;
  int frac_bits = 0;  // 0: the integer type itself
  bool operator==(const NumberType&) const = default;
};

// A group's member: a number at an offset from the group's start, with the
// value it must have, or any value.
struct GroupMember {
  uint32_t offset = 0;
  NumberType type;
  bool any = false;
  int64_t raw = 0;  // the value's raw bits, when not any
  bool operator==(const GroupMember&) const = default;
};

struct ScanType {
  ScanKind kind = ScanKind::kNumber;
  NumberType number;                 // kNumber
  BytePattern pattern;               // kBytes (text: letters in either case)
  std::vector<GroupMember> members;  // kGroup, the first at offset 0

  static ScanType Number(ValueType t) { return ScanType{ScanKind::kNumber, {t, 0}, {}, {}}; }
  // Bytes a candidate covers: the number's size, the pattern's length, or up
  // to the group's last member's end.
  int Size() const;
  // The alignment a hunt takes with alignment 0: the number's size, 1 for
  // bytes and text, the first member's size for a group.
  int NaturalAlign() const;
  // The storage type of a number (kU8 for bytes and groups), for front ends
  // that know only the integer types.
  ValueType storage() const { return kind == ScanKind::kNumber ? number.storage : ValueType::kU8; }
};

inline constexpr size_t kMaxGroupMembers = 16;
inline constexpr uint32_t kMaxGroupSpan = 256;

// "u8" .. "s32" (either case), "fxs4.12", "fx16.16" and the like. On success
// returns true with *out set.
bool ParseNumberType(std::string_view text, NumberType* out);
std::string NumberTypeName(const NumberType& type);

// A scan type from the words of a command: one number type; "bytes HEX"
// (pairs, ?? or - any byte); "text CHARS" (? any character); or "group
// MEMBER [+OFF MEMBER]..." where MEMBER is TYPE:VALUE or TYPE:* and OFF the
// member's distance in hex from the start (the first member is at 0). On
// success returns true with *out set; on failure false with the reason.
bool ParseScanType(const std::vector<std::string>& words, ScanType* out, std::string* error);
// The words ParseScanType takes back, joined by blanks:
// "group u16:3 +4 u16:100 +8 u8:*".
std::string ScanTypeName(const ScanType& type);

// A value typed for `type`: decimal with an optional '-', or hex with "$" or
// "0x" (also after a '-'). For the N of increased-by and decreased-by
// (`difference` true) the range is 0 to 2^bits - 1 whatever the sign.
// On success returns true with *out set. On failure (no number, or out of the
// type's range) returns false with a short message in *error.
bool ParseHuntValue(std::string_view text, ValueType type, bool difference, int64_t* out,
                    std::string* error);

// A value typed for a number type: for an integer type as ParseHuntValue
// takes it; for fixed point a decimal with an optional '-' and up to 18
// digits after the point, rounded to the nearest step (halves away from
// zero). With `difference` the value is a distance: 0 up to all bits set.
// On success returns true with the raw bits (as the storage type reads them)
// in *raw; on failure false with the reason.
bool ParseNumber(std::string_view text, const NumberType& type, bool difference, int64_t* raw,
                 std::string* error);
// The raw value as it is typed: the integer, or the shortest decimal that
// reads back to the same raw bits ("1.5", "-0.000244140625", "7.99976").
std::string FormatNumber(const NumberType& type, int64_t raw);

// The candidate's bytes as the list shows them: a number's value, a group's
// members' values ("3 100 7"), a byte array's hex pairs, text in quotes with
// dots for what is not printable.
std::string FormatScanValue(const ScanType& type, const uint8_t* bytes);
// Whether the bytes match the type's own pattern: bytes and text as their
// pattern, a group when every member that has a value holds it; a number
// always.
bool ScanMatches(const ScanType& type, const uint8_t* bytes);

}  // namespace memkite
