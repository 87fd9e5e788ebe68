#include "platform/keyboard.h"

#include <cstring>

namespace memkite {

bool Keyboard::KeyWaiting() {
  Pump();
  return count_ > 0;
}

uint8_t Keyboard::ReadByte() {
  Pump();
  while (count_ == 0) Block();
  return Pop();
}

void Keyboard::WaitForKey() {
  Pump();
  while (count_ == 0) Block();
}

bool Keyboard::EscapeWaiting() {
  Pump();
  for (size_t i = 0; i < count_; ++i) {
    const uint8_t b = queue_[(head_ + i) % kCapacity];
    if (b == 0) {
      ++i;  // skip the scan code of an extended key
    } else if (b == key::kEsc) {
      return true;
    }
  }
  return false;
}

void Keyboard::TakeEscape() {
  while (count_ > 0) {
    const uint8_t b = Pop();
    if (b == 0 && count_ > 0) {
      Pop();
    } else if (b == key::kEsc) {
      return;
    }
  }
}

uint8_t Keyboard::Pop() {
  const uint8_t b = queue_[head_];
  head_ = (head_ + 1) % kCapacity;
  --count_;
  return b;
}

void Keyboard::PushKey(uint8_t ch) {
  if (count_ == kCapacity) return;  // a full buffer drops keys, as a PC's does
  queue_[(head_ + count_) % kCapacity] = ch;
  ++count_;
}

void Keyboard::PushExtended(uint8_t scan) {
  if (count_ + 2 > kCapacity) return;
  PushKey(0);
  PushKey(scan);
}

void Keyboard::PushBytes(std::string_view bytes) {
  for (char c : bytes) PushKey(static_cast<uint8_t>(c));
}

void ScriptedKeyboard::FeedAfterPolls(uint64_t polls, std::string_view bytes) {
  release_at_ = polls_ + polls;
  pending_len_ = bytes.size() < sizeof pending_ ? bytes.size() : sizeof pending_;
  std::memcpy(pending_, bytes.data(), pending_len_);
}

void ScriptedKeyboard::Release() {
  PushBytes(std::string_view(pending_, pending_len_));
  pending_len_ = 0;
}

void ScriptedKeyboard::Pump() {
  ++polls_;
  if (pending_len_ > 0 && polls_ > release_at_) Release();
}

void ScriptedKeyboard::Block() {
  ++waits_;
  if (pending_len_ > 0) {
    Release();
    return;
  }
  throw KeysExhausted{};
}

}  // namespace memkite
