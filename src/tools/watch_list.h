// The watch list: addresses the user keeps, each with a type, a name and
// perhaps a lock that holds it at a value.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace memkite {

// How the bytes at a watched address are read: little-endian, as the console
// keeps them.
enum class WatchType : uint8_t { kU8, kS8, kU16, kS16, kU32, kS32 };

inline constexpr WatchType kWatchTypes[] = {WatchType::kU8,  WatchType::kS8,  WatchType::kU16,
                                            WatchType::kS16, WatchType::kU32, WatchType::kS32};

// 1, 2 or 4.
int TypeSize(WatchType type);
bool TypeSigned(WatchType type);
// "u8", "s8", "u16", "s16", "u32", "s32".
const char* TypeName(WatchType type);
// Takes the names TypeName gives, in either case. On success returns true and
// sets *type; on failure returns false and leaves it.
bool ParseType(std::string_view text, WatchType* type);
// The type after `type` in kWatchTypes, the last going round to the first.
WatchType NextType(WatchType type);

// A value is held as its bit pattern in the low TypeSize bytes of a uint32_t
// (upper bits zero).
uint32_t DecodeValue(const uint8_t* bytes, WatchType type);
void EncodeValue(uint32_t bits, WatchType type, uint8_t* bytes);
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

// Console main RAM as the watch list, the cheat codes and the dumps see it.
inline constexpr uint32_t kRamStart = 0x80000000u;
inline constexpr uint32_t kRamSize = 0x00200000u;  // 2 MiB
inline constexpr uint32_t kRamEnd = kRamStart + kRamSize;  // one past the last byte

struct WatchEntry {
  uint32_t address = 0;
  WatchType type = WatchType::kU8;
  std::string name;
  bool locked = false;
  uint32_t value = 0;  // the lock's value (bits); kept while unlocked too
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
  // Unlocks every entry at `address`; returns how many were locked.
  int Unlock(uint32_t address);
  int LockedCount() const;
  void Replace(std::vector<WatchEntry> entries) { entries_ = std::move(entries); }

 private:
  std::vector<WatchEntry> entries_;
};

}  // namespace memkite
