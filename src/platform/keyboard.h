// SPDX-License-Identifier: MIT
// The keyboard: key codes in the order they were typed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "platform/clock.h"

namespace memkite {

// A key as the program reads it (GetKey): a typed character is its own byte
// value (1..255; Backspace 0x08, Enter 0x0D, ESC 0x1B), an extended key
// (function, arrow and page keys) is 0x100 | its scan code, so no typed
// character ever equals an extended key. 0 means no key.
using KeyCode = uint16_t;

// PC keyboard scan codes of the extended keys: what a backend pushes with
// PushExtended, and what the queue holds after the 0 that announces one.
namespace scan {
constexpr uint8_t kF1 = 0x3B, kF2 = 0x3C, kF3 = 0x3D, kF4 = 0x3E, kF5 = 0x3F,
                  kF6 = 0x40, kF7 = 0x41, kF8 = 0x42, kF9 = 0x43, kF10 = 0x44;
constexpr uint8_t kHome = 0x47, kUp = 0x48, kPgUp = 0x49, kLeft = 0x4B,
                  kRight = 0x4D, kEnd = 0x4F, kDown = 0x50, kPgDn = 0x51,
                  kIns = 0x52, kDel = 0x53, kF11 = 0x85, kF12 = 0x86;
}  // namespace scan

namespace key {
constexpr KeyCode kExtended = 0x100;
constexpr KeyCode Extended(uint8_t scan_code) { return static_cast<KeyCode>(kExtended | scan_code); }
constexpr bool IsExtended(KeyCode k) { return (k & kExtended) != 0; }
// A typed character, not an extended key and not "no key".
constexpr bool IsCharacter(KeyCode k) { return k != 0 && k < kExtended; }

constexpr KeyCode kBackspace = 0x08, kTab = 0x09, kEnter = 0x0D, kEsc = 0x1B;
constexpr KeyCode kF1 = Extended(scan::kF1), kF2 = Extended(scan::kF2),
                  kF3 = Extended(scan::kF3), kF4 = Extended(scan::kF4),
                  kF5 = Extended(scan::kF5), kF6 = Extended(scan::kF6),
                  kF7 = Extended(scan::kF7), kF8 = Extended(scan::kF8),
                  kF9 = Extended(scan::kF9), kF10 = Extended(scan::kF10),
                  kF11 = Extended(scan::kF11), kF12 = Extended(scan::kF12);
constexpr KeyCode kHome = Extended(scan::kHome), kUp = Extended(scan::kUp),
                  kPgUp = Extended(scan::kPgUp), kLeft = Extended(scan::kLeft),
                  kRight = Extended(scan::kRight), kEnd = Extended(scan::kEnd),
                  kDown = Extended(scan::kDown), kPgDn = Extended(scan::kPgDn),
                  kIns = Extended(scan::kIns), kDel = Extended(scan::kDel);
}  // namespace key

// Keyboard input as the program sees it: a queue of key bytes. Backends
// (the terminal, the scripted keyboard of tests) fill the queue through
// Pump() and Block(); the program reads it through the calls below.
class Keyboard {
 public:
  virtual ~Keyboard() = default;

  // True when a key byte is waiting. Never waits. Cheap enough to call once
  // per step of a long walk: backends decide themselves how often they look
  // at the outside world.
  bool KeyWaiting();
  // Reads one key byte, waiting for one if none is waiting. An extended key
  // yields 0 on one call and its scan code on the next.
  uint8_t ReadByte();
  // True when the byte read last was the 0 of an extended key, so that the
  // next byte is its scan code (a reader that takes single bytes may stop
  // between the two; GetKey then still knows the scan code for what it is).
  bool ScanCodeNext() const { return scan_code_next_; }
  // Waits until a key byte is waiting, without reading it. The place where an
  // idle program sleeps.
  void WaitForKey();
  // Waits until a key byte is waiting or clock() reaches `deadline_us`,
  // whichever comes first, without reading the key. Returns true when a key
  // is waiting. A deadline already passed only looks for keys. The place
  // where a program with work due later (a paced refresh) sleeps.
  bool WaitForKeyUntil(uint64_t deadline_us);
  // The clock that WaitForKeyUntil's deadlines are read on.
  virtual Clock& clock() = 0;
  // True when an ESC key (0x1B as an ordinary key, not the scan code half of
  // an extended key) is among the keys waiting.
  bool EscapeWaiting();
  // Removes every key byte up to and including the first waiting ESC.
  // REQUIRES: EscapeWaiting().
  void TakeEscape();

  // Queue access for backends and tests.
  void PushKey(uint8_t ch);          // an ordinary key
  void PushExtended(uint8_t scan);   // 0, then the scan code
  void PushBytes(std::string_view bytes);  // raw key bytes as they are
  size_t waiting() const { return count_; }

 protected:
  // Moves keys that have arrived into the queue, without waiting.
  virtual void Pump() = 0;
  // Waits until at least one key has arrived and moves it into the queue.
  // Called only when the queue is empty.
  virtual void Block() = 0;
  // Waits until at least one key has arrived or clock() reaches
  // `deadline_us`, and moves what arrived into the queue. May return early
  // (a signal); the caller looks at the queue and the clock again. Called
  // only when the queue is empty and the deadline still lies ahead.
  virtual void BlockUntil(uint64_t deadline_us) = 0;

 private:
  uint8_t Pop();
  static constexpr size_t kCapacity = 256;
  uint8_t queue_[kCapacity] = {};
  size_t head_ = 0;
  size_t count_ = 0;
  bool scan_code_next_ = false;
};

// The keyboard of a run that shows no screen (the command mode, the GDB
// server): no key is ever waiting, and a wait for one calls `on_wait`, which
// ends the wait by throwing (nothing would ever arrive).
class NoKeyboard : public Keyboard {
 public:
  NoKeyboard(Clock& clock, std::function<void()> on_wait)
      : clock_(clock), on_wait_(std::move(on_wait)) {}
  Clock& clock() override { return clock_; }

 protected:
  void Pump() override {}
  void Block() override { on_wait_(); }
  void BlockUntil(uint64_t) override {}

 private:
  Clock& clock_;
  std::function<void()> on_wait_;
};

// Thrown by ScriptedKeyboard when the program waits for a key after the
// script has run out: ends a test run deterministically.
struct KeysExhausted {};

// A keyboard that types a script. Keys fed with Feed() are waiting at once;
// keys fed with FeedAfterPolls() arrive only after that many further calls of
// KeyWaiting() or EscapeWaiting(), to model a key pressed during long work;
// keys fed with FeedAt() arrive when the fake clock reaches their time.
//
// Its clock is a FakeClock (its own, or one shared with a simulated console)
// that moves only in waits: a timed wait moves it to the next timed key or to
// the deadline, whichever comes first; an untimed wait to the next timed key.
// A wait with nothing left to come throws KeysExhausted.
class ScriptedKeyboard : public Keyboard {
 public:
  ScriptedKeyboard() = default;
  explicit ScriptedKeyboard(std::string_view bytes) { PushBytes(bytes); }
  // Reads time from `clock` (which must outlive the keyboard).
  explicit ScriptedKeyboard(FakeClock* clock) : clock_(clock) {}
  void Feed(std::string_view bytes) { PushBytes(bytes); }
  void FeedAfterPolls(uint64_t polls, std::string_view bytes);
  // `bytes` arrive when the clock reaches `at_us`. Up to kTimedBatches
  // batches may wait at once, each up to 16 bytes; they arrive in time order.
  void FeedAt(uint64_t at_us, std::string_view bytes);
  uint64_t polls() const { return polls_; }
  uint64_t waits() const { return waits_; }
  uint64_t timed_waits() const { return timed_waits_; }
  Clock& clock() override { return *clock_; }
  FakeClock& fake_clock() { return *clock_; }

  static constexpr size_t kTimedBatches = 8;

 protected:
  void Pump() override;
  void Block() override;
  void BlockUntil(uint64_t deadline_us) override;

 private:
  struct Timed {
    uint64_t at_us;
    char bytes[16];
    size_t len;
  };
  void Release();
  // Brings the timed batches that are due at the clock's time into the queue.
  void ReleaseTimed();
  // Moves the clock forward to `t` (never back).
  void MoveTo(uint64_t t);
  FakeClock own_clock_;
  FakeClock* clock_ = &own_clock_;
  uint64_t polls_ = 0;
  uint64_t waits_ = 0;
  uint64_t timed_waits_ = 0;
  uint64_t release_at_ = 0;
  char pending_[64] = {};
  size_t pending_len_ = 0;
  Timed timed_[kTimedBatches] = {};
  size_t timed_count_ = 0;  // sorted by at_us
};

}  // namespace memkite
