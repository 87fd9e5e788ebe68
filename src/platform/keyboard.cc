// SPDX-License-Identifier: MIT
#include "platform/keyboard.h"

#include <cstring>

namespace memkite {

// Keeps key bytes in a ring buffer that backends fill and the program drains. The waiting and
// reading calls pump first, then block in a loop while the count is zero, since a wait may end
// with nothing queued. Bytes leave through Pop(), which also tracks whether the next one is a scan
// code. ScriptedKeyboard supplies bytes from one pending batch and a time-sorted array, and throws
// when a wait finds both empty.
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

bool Keyboard::WaitForKeyUntil(uint64_t deadline_us) {
  Pump();
  while (count_ == 0) {
    if (clock().NowMicros() >= deadline_us) return false;
    BlockUntil(deadline_us);
  }
  return true;
}

bool Keyboard::EscapeWaiting() {
  Pump();
  // A scan code left waiting by a single-byte reader is no ESC.
  for (size_t i = scan_code_next_ ? 1 : 0; i < count_; ++i) {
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
  // Dropping a leftover scan code first puts the queue on a key boundary, so a scan code equal to
  // 0x1B cannot end the search early.
  if (scan_code_next_ && count_ > 0) Pop();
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
  // A 0 announces a scan code only when it is not one itself: reading 0 then 0x48 sets the flag,
  // then clears it.
  scan_code_next_ = b == 0 && !scan_code_next_;
  return b;
}

void Keyboard::PushKey(uint8_t ch) {
  // A full buffer drops keys, as a PC's does; but its last place is kept for
  // ESC, so that however many keys wait (a paste, a held key against a
  // silent console), ESC still ends a link wait.
  if (count_ == kCapacity) return;
  if (count_ == kCapacity - 1 && ch != key::kEsc) return;
  queue_[(head_ + count_) % kCapacity] = ch;
  ++count_;
}

void Keyboard::PushExtended(uint8_t scan) {
  // Both bytes go in or neither, as a lone 0 would turn the next key into a scan code. With 253
  // bytes waiting the pair fits; with 254 it is dropped, leaving the place kept for ESC.
  if (count_ + 2 > kCapacity - 1) return;
  PushKey(0);
  PushKey(scan);
}

void Keyboard::PushBytes(std::string_view bytes) {
  for (char c : bytes) PushKey(static_cast<uint8_t>(c));
}

void ScriptedKeyboard::FeedAfterPolls(uint64_t polls, std::string_view bytes) {
  // Pump() counts first and then needs polls_ to be greater, so polls = 0 arrives at the next poll
  // and polls = 2 at the third.
  release_at_ = polls_ + polls;
  pending_len_ = bytes.size() < sizeof pending_ ? bytes.size() : sizeof pending_;
  std::memcpy(pending_, bytes.data(), pending_len_);
}

void ScriptedKeyboard::Release() {
  PushBytes(std::string_view(pending_, pending_len_));
  pending_len_ = 0;
}

void ScriptedKeyboard::FeedAt(uint64_t at_us, std::string_view bytes) {
  if (timed_count_ == kTimedBatches) return;
  size_t i = timed_count_;
  // Only strictly later batches move up, so batches with equal times keep the order they were fed
  // in.
  while (i > 0 && timed_[i - 1].at_us > at_us) {
    timed_[i] = timed_[i - 1];
    --i;
  }
  Timed& t = timed_[i];
  t.at_us = at_us;
  t.len = bytes.size() < sizeof t.bytes ? bytes.size() : sizeof t.bytes;
  std::memcpy(t.bytes, bytes.data(), t.len);
  ++timed_count_;
  ReleaseTimed();
}

void ScriptedKeyboard::ReleaseTimed() {
  const uint64_t now = clock_->NowMicros();
  size_t done = 0;
  while (done < timed_count_ && timed_[done].at_us <= now) {
    PushBytes(std::string_view(timed_[done].bytes, timed_[done].len));
    ++done;
  }
  if (done == 0) return;
  for (size_t i = done; i < timed_count_; ++i) timed_[i - done] = timed_[i];
  timed_count_ -= done;
}

void ScriptedKeyboard::MoveTo(uint64_t t) {
  const uint64_t now = clock_->NowMicros();
  // The times are unsigned: without this test, a past `t` would wrap into a huge step forward.
  if (t > now) clock_->Advance(t - now);
}

void ScriptedKeyboard::Pump() {
  ++polls_;
  if (pending_len_ > 0 && polls_ > release_at_) Release();
  if (timed_count_ > 0) ReleaseTimed();
}

void ScriptedKeyboard::Block() {
  ++waits_;
  if (pending_len_ > 0) {
    Release();
    return;
  }
  if (timed_count_ > 0) {
    MoveTo(timed_[0].at_us);
    ReleaseTimed();
    return;
  }
  throw KeysExhausted{};
}

void ScriptedKeyboard::BlockUntil(uint64_t deadline_us) {
  ++timed_waits_;
  if (pending_len_ > 0) {
    Release();
    return;
  }
  if (timed_count_ > 0) {
    MoveTo(timed_[0].at_us < deadline_us ? timed_[0].at_us : deadline_us);
    ReleaseTimed();
    return;
  }
  throw KeysExhausted{};
}

}  // namespace memkite
