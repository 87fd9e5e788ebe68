// SPDX-License-Identifier: MIT
#include "hunt/scan_type.h"

#include <algorithm>
#include <cstdio>

#include "platform/number_text.h"

namespace memkite {

// Turns the words of a hunt command into a ScanType and back, and prints or tests the bytes at a
// candidate address by that type. ParseScanType sends type words to ParseNumberType and members'
// values to ParseNumber, which passes integer types on to ParseHuntValue and works out fixed point
// itself in 128-bit integers. Values travel as raw storage bits in an int64_t, so ScanMatches
// compares them with what DecodeNumber reads and needs no fractions. ParseNumber and FormatNumber
// must round alike, since the shortest decimal is found by reading it back. The parsers write
// their output only on success.
bool ParseHuntValue(std::string_view text, ValueType type, bool difference, int64_t* out,
                    std::string* error) {
  // The view is cut from the front below, so the messages quote this copy of the whole input.
  const std::string shown(text);
  bool negative = false;
  if (!text.empty() && text[0] == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  bool hex;
  // The sign is already off, so -$10 is read as hex 10 and gives -16.
  text = StripHexPrefix(text, &hex);
  const int base = hex ? 16 : 10;
  bool number = !text.empty();
  uint64_t v = 0;
  bool too_big = false;
  for (char c : text) {
    const int d = HexDigitValue(c);
    if (d < 0 || d >= base) {
      number = false;
      break;
    }
    // Past 2^40 v stops growing, so a long run of digits cannot wrap back into range. One digit
    // beyond that limit still leaves it under 2^45, which fits the signed cast. The loop goes on,
    // so a bad character later in the text is still reported as no number.
    if (v > (uint64_t{1} << 40)) too_big = true;
    v = too_big ? v : v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  if (!number) {
    *error = Quoted(shown) + " is not a number (decimal, or hex with $ or 0x)";
    return false;
  }
  const int64_t lo = difference ? 0 : TypeMin(type);
  // A step can exceed a signed type's own maximum: from -128 to 127 in s8 is 255, which is 2^8 -
  // 1. A negative step falls below lo, while -0 passes as 0.
  const int64_t hi = difference ? (int64_t{1} << (8 * TypeSize(type))) - 1 : TypeMax(type);
  const int64_t value = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  if (too_big || value < lo || value > hi) {
    *error = Quoted(shown) + " is out of range for " + TypeName(type) + " (" +
             std::to_string(lo) + " to " + std::to_string(hi) + ")";
    return false;
  }
  *out = value;
  return true;
}
namespace {

__extension__ typedef unsigned __int128 u128;

u128 Pow10(int n) {
  u128 v = 1;
  for (int i = 0; i < n; ++i) v *= 10;
  return v;
}

int Bits(ValueType t) { return 8 * TypeSize(t); }

// Takes one or two decimal digits, so the result is at most 99. A third digit is refused even
// after leading zeros, which is why fxs004.12 is no type.
bool ParseSmall(std::string_view digits, int* out) {
  if (digits.empty() || digits.size() > 2) return false;
  int v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *out = v;
  return true;
}

}  // namespace

int ScanType::Size() const {
  switch (kind) {
    case ScanKind::kNumber:
      return TypeSize(number.storage);
    case ScanKind::kBytes:
      return static_cast<int>(pattern.bytes.size());
    case ScanKind::kGroup: {
      uint32_t end = 0;
      for (const GroupMember& m : members) {
        // Offsets need not rise from member to member, so the furthest end counts: u16 at 0, u16
        // at 4 and u8 at 8 give 9.
        end = std::max(end, m.offset + static_cast<uint32_t>(TypeSize(m.type.storage)));
      }
      return static_cast<int>(end);
    }
  }
  return 1;
}

int ScanType::NaturalAlign() const {
  switch (kind) {
    case ScanKind::kNumber:
      return TypeSize(number.storage);
    case ScanKind::kBytes:
      return 1;
    case ScanKind::kGroup:
      // The first member sits at the group's start, so its size decides alone: group u8:* +fe
      // u16:1 takes 1.
      return members.empty() ? 1 : TypeSize(members[0].type.storage);
  }
  return 1;
}

bool ParseNumberType(std::string_view text, NumberType* out) {
  ValueType t;
  if (ParseType(text, &t)) {
    *out = NumberType{t, 0};
    return true;
  }
  if (text.substr(0, 2) != "fx") return false;
  text.remove_prefix(2);
  const bool is_signed = !text.empty() && text[0] == 's';
  if (is_signed) text.remove_prefix(1);
  const size_t dot = text.find('.');
  int i = 0, f = 0;
  // At least one fraction bit is required because frac_bits 0 marks an integer type, so fx16.0 is
  // refused. The integer part may be 0, as in fx0.16. The sum picks the storage: 20 + 12 = 32
  // makes fxs20.12 an s32.
  if (dot == std::string_view::npos || !ParseSmall(text.substr(0, dot), &i) ||
      !ParseSmall(text.substr(dot + 1), &f) || f < 1 || (i + f != 16 && i + f != 32)) {
    return false;
  }
  const bool wide = i + f == 32;
  *out = NumberType{is_signed ? (wide ? ValueType::kS32 : ValueType::kS16)
                              : (wide ? ValueType::kU32 : ValueType::kU16),
                    f};
  return true;
}

std::string NumberTypeName(const NumberType& type) {
  if (type.frac_bits == 0) return TypeName(type.storage);
  // Only the fraction bits are stored, so the integer bits come from the width: fxs4.12 gives 16 -
  // 12 = 4.
  return std::string("fx") + (TypeSigned(type.storage) ? "s" : "") +
         std::to_string(Bits(type.storage) - type.frac_bits) + "." + std::to_string(type.frac_bits);
}

bool ParseNumber(std::string_view text, const NumberType& type, bool difference, int64_t* raw,
                 std::string* error) {
  if (type.frac_bits == 0) return ParseHuntValue(text, type.storage, difference, raw, error);
  const std::string shown(text);
  const std::string name = NumberTypeName(type);
  std::string_view s = text;
  const bool negative = !s.empty() && s[0] == '-';
  if (negative) s.remove_prefix(1);
  const size_t dot = s.find('.');
  const std::string_view whole = s.substr(0, dot);
  const std::string_view frac = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
  // One side of the point may be empty, so .5 and 3. are both taken, but a lone point or sign is
  // not.
  bool ok = !(whole.empty() && frac.empty());
  for (char c : whole) ok = ok && c >= '0' && c <= '9';
  // The split is at the first point, so a second one lands in this half and fails the digit test,
  // as in 1.2.3.
  for (char c : frac) ok = ok && c >= '0' && c <= '9';
  if (!ok) {
    *error = Quoted(shown) + " is not a decimal number (" + name + " takes values like -1.25)";
    return false;
  }
  if (frac.size() > 18) {
    *error = Quoted(shown) + " has more than 18 digits after the point";
    return false;
  }
  const int64_t lo = difference ? 0 : TypeMin(type.storage);
  const int64_t hi = difference ? (int64_t{1} << Bits(type.storage)) - 1 : TypeMax(type.storage);
  // Returns false so that a failing check can return its result directly. A step gets a message
  // without limits in place of the first one.
  auto out_of_range = [&] {
    *error = Quoted(shown) + " is out of range for " + name + " (" + FormatNumber(type, lo) + " to " +
             FormatNumber(type, hi) + ")";
    if (difference) *error = Quoted(shown) + " is out of range for a step of " + name;
    return false;
  };
  // value = N / 10^k; raw = N * 2^F / 10^k, rounded, halves away from zero.
  if (whole.size() > 11) return out_of_range();
  u128 n = 0;
  for (char c : whole) n = n * 10 + static_cast<unsigned>(c - '0');
  for (char c : frac) n = n * 10 + static_cast<unsigned>(c - '0');
  const u128 scale = Pow10(static_cast<int>(frac.size()));
  const u128 shifted = n << type.frac_bits;
  // For 1.3 in fxs4.12, n is 13 and scale 10, so shifted is 13 * 4096 = 53248. That divides to
  // 5324 with 8 left over, and 16 >= 10 rounds it up to 5325.
  u128 q = shifted / scale;
  // Rounding works on the magnitude and the sign goes on afterwards, which is what sends halves
  // away from zero on both sides.
  if ((shifted % scale) * 2 >= scale) ++q;
  // This must come before the cast, which would cut a larger quotient to 64 bits. No type reaches
  // 2^33, so nothing valid is lost.
  if (q > (u128{1} << 33)) return out_of_range();
  const int64_t value = negative ? -static_cast<int64_t>(q) : static_cast<int64_t>(q);
  // The limits apply to the rounded value: 7.99985 in fxs4.12 is 32767.4 steps and passes as
  // 32767, while 7.9999 is 32767.6 steps, becomes 32768 and is refused.
  if (value < lo || value > hi || (difference && negative && q != 0)) return out_of_range();
  *raw = value;
  return true;
}

// Tries 0, 1, 2 and more digits after the point and returns the first decimal that rounds back to
// the same raw bits, so the text has no needless digits.
std::string FormatNumber(const NumberType& type, int64_t raw) {
  if (type.frac_bits == 0) return std::to_string(raw);
  const bool negative = raw < 0;
  const u128 m = static_cast<u128>(negative ? -raw : raw);
  const int f = type.frac_bits;
  const u128 one = u128{1} << f;
  for (int d = 0; d <= 18; ++d) {
    const u128 p = Pow10(d);
    // For raw 1 in fxs4.12, three digits give 1000 / 4096, which rounds to 0 and reads back as 0.
    // Four give 10000 / 4096, rounded to 2, and 2 * 4096 / 10000 rounds back to 1, so the text is
    // 0.0002.
    u128 scaled = m * p / one;
    if ((m * p % one) * 2 >= one) ++scaled;
    // Does it read back to the same bits?
    u128 back = (scaled << f) / p;
    // This is the sum ParseNumber does, with scaled as its n and p as its scale. A change to the
    // rounding there has to be made here too, or shown values stop reading back.
    if (((scaled << f) % p) * 2 >= p) ++back;
    if (back != m && d < 18) continue;
    std::string text = std::to_string(static_cast<uint64_t>(scaled / p));
    if (d > 0) {
      std::string digits = std::to_string(static_cast<uint64_t>(scaled % p));
      // The remainder has lost its leading zeros: 2 with d = 4 must become 0002, or 0.0002 would
      // be shown as 0.2.
      digits.insert(0, static_cast<size_t>(d) - digits.size(), '0');
      text += "." + digits;
    }
    return (negative && scaled != 0 ? "-" : "") + text;
  }
  return "?";  // not reached: 18 digits tell any two steps of 32 bits apart
}

bool ParseScanType(const std::vector<std::string>& words, ScanType* out, std::string* error) {
  if (words.empty()) {
    *error = "no type (u8 s8 u16 s16 u32 s32, fx[s]I.F, bytes HEX, text CHARS, group ...)";
    return false;
  }
  const std::string& head = words[0];
  // Everything is gathered here and moved to *out at the end, so a refused command leaves the
  // caller's type as it was.
  ScanType t;
  NumberType number;
  if (ParseNumberType(head, &number)) {
    if (words.size() > 1) {
      *error = Quoted(words[1]) + " after the type " + head;
      return false;
    }
    t.kind = ScanKind::kNumber;
    t.number = number;
  } else if (head == "bytes" || head == "text") {
    if (words.size() != 2) {
      *error = head + " takes one word: " + (head == "bytes" ? "bytes 12??34" : "text LIVES");
      return false;
    }
    t.kind = ScanKind::kBytes;
    if (head == "bytes") {
      if (!ParseBytePattern(words[1], &t.pattern, error)) return false;
    } else {
      if (!ParseBytePattern("text:" + words[1], &t.pattern, error)) return false;
      for (size_t i = 0; i < words[1].size(); ++i) {
        // Indexes the pattern by the typed character, so it relies on the text: form giving one
        // pattern byte for each character.
        if (words[1][i] == '?') t.pattern.wild[i] = true;
      }
    }
  } else if (head == "group") {
    t.kind = ScanKind::kGroup;
    size_t i = 1;
    uint32_t offset = 0;
    while (i < words.size()) {
      // The first member has no offset word and stays at 0. Each later one takes two words, its
      // offset and then itself.
      if (i > 1) {
        const std::string& w = words[i];
        uint64_t off = 0;
        if (w.empty() || w[0] != '+' ||
            !ParseHexDigits(StripHexPrefix(std::string_view(w).substr(1)), 8, kMaxGroupSpan - 1, &off)) {
          *error = Quoted(w) + " is not a member's offset (+4, in hex, below +100)";
          return false;
        }
        offset = static_cast<uint32_t>(off);
        // Also steps from the offset to the member's word, which the code below then reads.
        if (++i == words.size()) {
          *error = "no member after " + w;
          return false;
        }
      }
      const std::string& m = words[i++];
      const size_t colon = m.find(':');
      GroupMember member;
      member.offset = offset;
      if (colon == std::string::npos || !ParseNumberType(std::string_view(m).substr(0, colon), &member.type)) {
        *error = Quoted(m) + " is not a member (TYPE:VALUE or TYPE:*, as u16:100)";
        return false;
      }
      const std::string_view value = std::string_view(m).substr(colon + 1);
      if (value == "*") {
        member.any = true;
      } else if (!ParseNumber(value, member.type, false, &member.raw, error)) {
        *error = m + ": " + *error;
        return false;
      }
      // An offset within bounds can still carry a wide member past the end: +fe with a u16 ends at
      // 256 and passes, +ff ends at 257 and does not.
      if (member.offset + static_cast<uint32_t>(TypeSize(member.type.storage)) > kMaxGroupSpan) {
        *error = "a group spans at most 256 bytes";
        return false;
      }
      t.members.push_back(member);
      if (t.members.size() > kMaxGroupMembers) {
        *error = "a group has at most 16 members";
        return false;
      }
    }
    if (t.members.empty()) {
      *error = "group needs its members: group u16:3 +4 u16:100 +8 u8:*";
      return false;
    }
  } else {
    *error = Quoted(head) + " is not a type (u8 s8 u16 s16 u32 s32, fx[s]I.F as fxs4.12, bytes, text, group)";
    return false;
  }
  *out = std::move(t);
  return true;
}

std::string ScanTypeName(const ScanType& type) {
  switch (type.kind) {
    case ScanKind::kNumber:
      return NumberTypeName(type.number);
    case ScanKind::kBytes: {
      std::string text = type.pattern.text ? "text " : "bytes ";
      for (size_t i = 0; i < type.pattern.bytes.size(); ++i) {
        if (type.pattern.text) {
          text += type.pattern.wild[i] ? '?' : static_cast<char>(type.pattern.bytes[i]);
        } else if (type.pattern.wild[i]) {
          text += "??";
        } else {
          text += Hex8(type.pattern.bytes[i]).substr(6);
        }
      }
      return text;
    }
    case ScanKind::kGroup: {
      std::string text = "group";
      for (const GroupMember& m : type.members) {
        // Tells the first member by its address, so the loop variable must stay a reference. The
        // first is written without an offset, as ParseScanType expects.
        if (&m != &type.members[0]) {
          char off[16];
          std::snprintf(off, sizeof off, " +%x", static_cast<unsigned>(m.offset));
          text += off;
        }
        text += " " + NumberTypeName(m.type) + ":" + (m.any ? std::string("*") : FormatNumber(m.type, m.raw));
      }
      return text;
    }
  }
  return "";
}

// Reads up to type.Size() bytes, so the caller must have that many at the pointer. It does not ask
// whether they match.
std::string FormatScanValue(const ScanType& type, const uint8_t* bytes) {
  switch (type.kind) {
    case ScanKind::kNumber:
      return FormatNumber(type.number, DecodeNumber(bytes, type.number.storage));
    case ScanKind::kGroup: {
      std::string text;
      for (const GroupMember& m : type.members) {
        if (!text.empty()) text += ' ';
        text += FormatNumber(m.type, DecodeNumber(bytes + m.offset, m.type.storage));
      }
      return text;
    }
    case ScanKind::kBytes: {
      std::string text;
      const size_t n = type.pattern.bytes.size();
      if (type.pattern.text) {
        text = "\"";
        for (size_t i = 0; i < n; ++i) text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
        return text + "\"";
      }
      for (size_t i = 0; i < n; ++i) text += Hex8(bytes[i]).substr(6);
      return text;
    }
  }
  return "";
}

// A number type holds no wanted value, so it accepts whatever is there. The other kinds read up to
// type.Size() bytes.
bool ScanMatches(const ScanType& type, const uint8_t* bytes) {
  switch (type.kind) {
    case ScanKind::kNumber:
      return true;
    case ScanKind::kBytes:
      return PatternMatches(type.pattern, bytes);
    case ScanKind::kGroup:
      for (const GroupMember& m : type.members) {
        // Both sides are raw bits read as the storage type, so fxs4.12:1.5 is a plain comparison
        // with 0x1800.
        if (!m.any && DecodeNumber(bytes + m.offset, m.type.storage) != m.raw) return false;
      }
      return true;
  }
  return false;
}

}  // namespace memkite
