// The keyboard: key codes in the order they were typed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace memkite {

// DOS key codes. An ordinary key is its character; an extended key arrives as
// 0 followed by its scan code.
namespace key {
constexpr uint8_t kBackspace = 0x08, kEnter = 0x0D, kEsc = 0x1B;
constexpr uint8_t kF1 = 0x3B, kF2 = 0x3C, kF3 = 0x3D, kF4 = 0x3E, kF5 = 0x3F,
                  kF6 = 0x40, kF7 = 0x41, kF8 = 0x42, kF9 = 0x43, kF10 = 0x44;
constexpr uint8_t kHome = 0x47, kUp = 0x48, kPgUp = 0x49, kLeft = 0x4B,
                  kRight = 0x4D, kEnd = 0x4F, kDown = 0x50, kPgDn = 0x51,
                  kIns = 0x52, kDel = 0x53, kF11 = 0x85, kF12 = 0x86;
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
  // Waits until a key byte is waiting, without reading it. The place where an
  // idle program sleeps.
  void WaitForKey();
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

 private:
  uint8_t Pop();
  static constexpr size_t kCapacity = 256;
  uint8_t queue_[kCapacity] = {};
  size_t head_ = 0;
  size_t count_ = 0;
};

// Thrown by ScriptedKeyboard when the program waits for a key after the
// script has run out: ends a test run deterministically.
struct KeysExhausted {};

// A keyboard that types a script. Keys fed with Feed() are waiting at once;
// keys fed with FeedAfterPolls() arrive only after that many further calls of
// KeyWaiting() or EscapeWaiting(), to model a key pressed during long work.
class ScriptedKeyboard : public Keyboard {
 public:
  ScriptedKeyboard() = default;
  explicit ScriptedKeyboard(std::string_view bytes) { PushBytes(bytes); }
  void Feed(std::string_view bytes) { PushBytes(bytes); }
  void FeedAfterPolls(uint64_t polls, std::string_view bytes);
  uint64_t polls() const { return polls_; }
  uint64_t waits() const { return waits_; }

 protected:
  void Pump() override;
  void Block() override;

 private:
  void Release();
  uint64_t polls_ = 0;
  uint64_t waits_ = 0;
  uint64_t release_at_ = 0;
  char pending_[64] = {};
  size_t pending_len_ = 0;
};

}  // namespace memkite
