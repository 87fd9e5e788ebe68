// SPDX-License-Identifier: MIT
// The watch list: addresses the user keeps, each with a type, a name and
// perhaps a lock that holds it at a value.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "link/memory_map.h"
#include "memory/pointer_chain.h"
#include "memory/value_type.h"

namespace memkite {

// How the bytes at a watched address are read.
using WatchType = ValueType;

// A value is held as its bit pattern (DecodeValue, EncodeValue).
// Decimal, signed for the signed types ("-1", "65535").
std::string FormatDecimal(uint32_t bits, WatchType type);
// "$" and two hex digits a byte ("$ffff").
std::string FormatHex(uint32_t bits, WatchType type);

// A value typed by the user: decimal (with a leading '-' for the signed
// types), or hex with "$" or "0x" in front, which is the bit pattern and may
// go up to the type's all-ones (so $ff is -1 as s8). On success returns true
// with the bits in *bits; on failure (no number, out of range for the type)
// returns false with a short reason in *error and leaves *bits.
bool ParseValue(std::string_view text, WatchType type, uint32_t* bits, std::string* error);

// A hex address, with or without "$" or "0x". On success returns true.
bool ParseAddress(std::string_view text, uint32_t* address);

struct WatchEntry {
  uint32_t address = 0;
  WatchType type = WatchType::kU8;
  std::string name;
  bool locked = false;
  uint32_t value = 0;  // the lock's value (bits); kept while unlocked too
  // With a chain, the address is found afresh through it at each read and
  // lock round, and `address` is only where it led when the entry was made.
  PointerChain chain = {};
  bool operator==(const WatchEntry&) const = default;
};

// The entries in the order the user added them.
class WatchList {
 public:
  const std::vector<WatchEntry>& entries() const { return entries_; }
  std::vector<WatchEntry>& entries() { return entries_; }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  WatchEntry& operator[](size_t i) { return entries_[i]; }
  const WatchEntry& operator[](size_t i) const { return entries_[i]; }

  // Appends an entry and returns its index.
  size_t Add(const WatchEntry& entry);
  // REQUIRES: i < size().
  void Remove(size_t i);
  // The index of the first entry at `address`, or size() when there is none.
  size_t Find(uint32_t address) const;
  // Locks the entry at `address` with `type` at `bits`, adding it when the
  // list has none of that address and type. Returns its index.
  size_t Lock(uint32_t address, WatchType type, uint32_t bits, std::string_view name = {});
  // Lock(e.address, e.type, e.value, e.name) for every entry of `locks` in
  // order, in O((n + m) log(n + m)) for n entries and m locks (an import of a
  // million codes). Returns the number of entries added.
  size_t LockAll(const std::vector<WatchEntry>& locks);
  // Unlocks every entry at `address`; returns how many were locked.
  int Unlock(uint32_t address);
  int LockedCount() const;
  void Replace(std::vector<WatchEntry> entries) { entries_ = std::move(entries); }

 private:
  std::vector<WatchEntry> entries_;
};

}  // namespace memkite
