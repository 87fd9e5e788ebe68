// SPDX-License-Identifier: MIT
// Turns the bytes a terminal sends for key presses into DOS key codes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace memkite {

// One decoded key: an ordinary key (its character) or an extended key (its
// scan code, which the keyboard queue delivers as 0 and then the code).
struct DosKey {
  bool extended = false;
  uint8_t code = 0;
  bool operator==(const DosKey&) const = default;
};

// The keys decoded from some input, in order.
struct DecodedKeys {
  static constexpr size_t kCapacity = 24;
  DosKey keys[kCapacity];
  size_t count = 0;
  void Add(DosKey k) {
    if (count < kCapacity) keys[count++] = k;
  }
};

// A pure decoder of terminal input: bytes in, DOS keys out, no terminal and
// no clock of its own.
//
// Escape sequences decode in three ways, tried in this order:
//  - exact sequences: a built-in table of forms that are not regular CSI or
//    SS3 (the Linux console's F1-F5 "ESC [ [ A".."ESC [ [ E"), plus what the
//    caller adds from the terminal's own database (AddSequence);
//  - CSI "ESC [ params final": A B C D H F (also with a modifier, "ESC [ 1 ; 5
//    A" is Up), "n ~" for Home, Ins, Del, End, PgUp, PgDn and F1-F12 in the
//    vt220 / xterm / rxvt numbering, P Q R S for modified F1-F4, Z (shift-Tab);
//  - SS3 "ESC O final": cursor keys and F1-F4 of the keypad-transmit mode,
//    and the keypad's Enter and digits.
// A complete sequence that names no key (a modified key this program has no
// code for, a focus or mouse report) is dropped whole, so its bytes never
// arrive as typed characters.
//
// A sequence is pending while it has begun and is not complete. The caller
// waits at most its escape delay for the next byte; when none comes it calls
// Expire(), which delivers the pending bytes as ordinary keys: a lone ESC
// becomes the key ESC (0x1B).
//
// Single bytes: CR and LF are Enter (0x0D), DEL and BS are Backspace (0x08),
// other bytes below 0x80 are themselves. In UTF-8 mode a multi-byte
// character becomes the code page 437 byte of the same glyph (typed 'ä' is
// 0x84), or nothing when code page 437 lacks it; otherwise bytes from 0x80 on
// are themselves.
class KeyDecoder {
 public:
  static constexpr size_t kMaxSequence = 16;

  explicit KeyDecoder(bool utf8 = true);

  // Adds an exact sequence that decodes to `key`, ahead of the built-in
  // forms (for keys the terminal's database names). Returns false, adding
  // nothing, when `seq` does not start with ESC, is shorter than 2 bytes or
  // longer than kMaxSequence, or the table is full.
  bool AddSequence(std::string_view seq, DosKey key);

  // Feeds one byte; appends the keys it completes to *out.
  void Feed(uint8_t byte, DecodedKeys* out);
  // Feeds every byte of `bytes` (a whole read); appends the keys to *out.
  void Feed(std::string_view bytes, DecodedKeys* out);

  // True while an escape sequence (or a UTF-8 character) has begun and is not
  // complete.
  bool pending() const { return len_ > 0 || utf8_need_ > 0 || discarding_; }

  // Ends the pending sequence because no further byte came in time: appends
  // its bytes as ordinary keys to *out (ESC as 0x1B). A broken UTF-8
  // character is dropped. Nothing happens when nothing is pending.
  void Expire(DecodedKeys* out);

 private:
  enum class Match { kNone, kPrefix, kFull };
  Match MatchExact(DosKey* key) const;
  // Decodes the sequence in seq_ (complete by CSI/SS3 rules) into *out.
  void DecodeCsi(DecodedKeys* out) const;
  void DecodeSs3(DecodedKeys* out) const;
  void FeedPlain(uint8_t byte, DecodedKeys* out);
  // True when the sequence in seq_ is a complete CSI or SS3 sequence; sets
  // *broken when a byte has no place in one.
  bool SequenceComplete(bool* broken) const;

  struct Exact {
    char seq[kMaxSequence];
    uint8_t len;
    DosKey key;
  };
  static constexpr size_t kMaxExact = 48;
  Exact exact_[kMaxExact];
  size_t exact_count_ = 0;

  bool utf8_;
  uint8_t seq_[kMaxSequence] = {};
  size_t len_ = 0;
  bool discarding_ = false;  // the rest of an over-long sequence
  char32_t utf8_value_ = 0;
  int utf8_need_ = 0;
};

}  // namespace memkite
