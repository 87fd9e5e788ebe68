// SPDX-License-Identifier: MIT
#include "watch/watch_list.h"

#include <cstdio>
#include <map>
#include <utility>

#include "platform/number_text.h"

namespace memkite {

namespace {

uint32_t Mask(WatchType type) {
  const int bits = 8 * TypeSize(type);
  // Shifting a 32-bit 1 by 32 is undefined, so the full width has its own case; 16 bits give
  // 0x10000 - 1 = 0xFFFF.
  return bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}

int64_t SignedValue(uint32_t bits, WatchType type) {
  bits &= Mask(type);
  if (!TypeSigned(type)) return bits;
  const int width = 8 * TypeSize(type);
  const uint32_t sign = 1u << (width - 1);
  // With the sign bit set, the value is the bits less 2 to the width: 0xFE as s8 is 254 - 256 =
  // -2. The 64-bit result also has room for a u32 above 2147483647.
  return (bits & sign) ? static_cast<int64_t>(bits) - (int64_t{1} << width) : bits;
}

}  // namespace

std::string FormatDecimal(uint32_t bits, WatchType type) {
  return std::to_string(SignedValue(bits, type));
}

std::string FormatHex(uint32_t bits, WatchType type) {
  char text[16];
  // Two digits for each byte, padded with zeros: 300 as u16 gives "$012c".
  std::snprintf(text, sizeof text, "$%0*x", 2 * TypeSize(type),
                static_cast<unsigned>(bits & Mask(type)));
  return text;
}

// Hex is taken as the raw bit pattern and decimal as a number with an optional sign, so for s8
// both "$FE" and "-2" give 0xFE. *bits is written only on success.
bool ParseValue(std::string_view text, WatchType type, uint32_t* bits, std::string* error) {
  bool hex;
  std::string_view digits = StripHexPrefix(text, &hex);
  if (hex) {
    uint64_t v;
    if (!ParseHexDigits(digits, 8, 0xFFFFFFFF, &v)) {
      *error = "not a hex number: " + Excerpt(text);
      return false;
    }
    // The digits are read against the 32-bit limit first, so "$1FF" for u8 is reported as too big
    // for the type and not as a malformed number.
    if ((v & ~Mask(type)) != 0) {
      *error = Excerpt(text) + " does not fit in " + TypeName(type);
      return false;
    }
    *bits = static_cast<uint32_t>(v);
    return true;
  }
  bool negative = false;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  // Twelve digits stay below 10^12, so the sum in `v` cannot overflow before the range check.
  // Leading zeros count towards the twelve.
  if (digits.empty() || digits.size() > 12) {
    *error = "not a number: " + Excerpt(text);
    return false;
  }
  int64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') {
      *error = "not a number: " + Excerpt(text);
      return false;
    }
    v = v * 10 + (c - '0');
  }
  if (negative) v = -v;
  // The limits are compared in 64 bits, before the value is cut to its type; otherwise 256 for u8
  // would pass as 0.
  const int64_t lo = TypeMin(type), hi = TypeMax(type);
  if (v < lo || v > hi) {
    *error = Excerpt(text) + " is out of range for " + TypeName(type) + " (" +
             std::to_string(lo) + " to " + std::to_string(hi) + ")";
    return false;
  }
  *bits = static_cast<uint32_t>(v) & Mask(type);
  return true;
}

bool ParseAddress(std::string_view text, uint32_t* address) {
  uint64_t v;
  if (!ParseHexDigits(StripHexPrefix(text), 8, 0xFFFFFFFF, &v)) return false;
  *address = static_cast<uint32_t>(v);
  return true;
}

size_t WatchList::Add(const WatchEntry& entry) {
  entries_.push_back(entry);
  return entries_.size() - 1;
}

// Requires i < size(). The entries after it move down by one, so indices held for them no longer
// fit.
void WatchList::Remove(size_t i) { entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i)); }

// Returns the first match whatever its type, or the list's size when there is none, so the result
// must be checked before it is used as an index.
size_t WatchList::Find(uint32_t address) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].address == address) return i;
  }
  return entries_.size();
}

// Changes the first entry with this address and type, or appends a new one, and returns its index.
// The same address under another type is a separate entry.
size_t WatchList::Lock(uint32_t address, WatchType type, uint32_t bits, std::string_view name) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    WatchEntry& e = entries_[i];
    if (e.address == address && e.type == type) {
      e.locked = true;
      e.value = bits;
      // A name already in the list wins over the one passed in.
      if (e.name.empty()) e.name = name;
      return i;
    }
  }
  WatchEntry e;
  e.address = address;
  e.type = type;
  e.name = name;
  e.locked = true;
  e.value = bits;
  return Add(e);
}

size_t WatchList::LockAll(const std::vector<WatchEntry>& locks) {
  // The first entry of each address and type, as Lock finds it.
  std::map<std::pair<uint32_t, WatchType>, size_t> first;
  // emplace leaves a key that is already there alone, so the lowest index stays for duplicates.
  for (size_t i = 0; i < entries_.size(); ++i) first.emplace(std::make_pair(entries_[i].address, entries_[i].type), i);
  const size_t before = entries_.size();
  for (const WatchEntry& l : locks) {
    // One lookup both searches and books the index the entry will have, so the push_back below
    // must follow whenever the key was new. A repeat within `locks` then finds the entry just
    // added and updates it.
    auto [it, added] = first.emplace(std::make_pair(l.address, l.type), entries_.size());
    if (added) {
      WatchEntry e = l;
      e.locked = true;
      entries_.push_back(std::move(e));
      continue;
    }
    WatchEntry& e = entries_[it->second];
    e.locked = true;
    e.value = l.value;
    if (e.name.empty()) e.name = l.name;
  }
  // Counts the entries appended, not those that were already there and only got locked.
  return entries_.size() - before;
}

// Unlocks every type at the address and counts only entries that were locked. Their values stay in
// the list.
int WatchList::Unlock(uint32_t address) {
  int n = 0;
  for (WatchEntry& e : entries_) {
    if (e.address == address && e.locked) {
      e.locked = false;
      ++n;
    }
  }
  return n;
}

int WatchList::LockedCount() const {
  int n = 0;
  for (const WatchEntry& e : entries_) n += e.locked ? 1 : 0;
  return n;
}

}  // namespace memkite
