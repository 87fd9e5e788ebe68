// SPDX-License-Identifier: MIT
#include "platform/terminal/key_decoder.h"

#include <cstring>

#include "platform/keyboard.h"
#include "platform/terminal/cp437.h"

namespace memkite {
namespace {

constexpr uint8_t kEscByte = 0x1B;

constexpr DosKey Ext(uint8_t scan) { return DosKey{true, scan}; }
constexpr DosKey Plain(uint8_t ch) { return DosKey{false, ch}; }

// The Linux console's F1-F5: not CSI by the book (the '[' would end it).
struct BuiltIn {
  const char* seq;
  DosKey key;
};
constexpr BuiltIn kBuiltIn[] = {
    {"\x1b[[A", Ext(scan::kF1)}, {"\x1b[[B", Ext(scan::kF2)},
    {"\x1b[[C", Ext(scan::kF3)}, {"\x1b[[D", Ext(scan::kF4)},
    {"\x1b[[E", Ext(scan::kF5)},
};

// "ESC [ n ~" numbering of vt220, xterm and rxvt. 0: no key.
uint8_t TildeKey(int n) {
  switch (n) {
    case 1: case 7: return scan::kHome;
    case 2: return scan::kIns;
    case 3: return scan::kDel;
    case 4: case 8: return scan::kEnd;
    case 5: return scan::kPgUp;
    case 6: return scan::kPgDn;
    case 11: return scan::kF1;
    case 12: return scan::kF2;
    case 13: return scan::kF3;
    case 14: return scan::kF4;
    case 15: return scan::kF5;
    case 17: return scan::kF6;
    case 18: return scan::kF7;
    case 19: return scan::kF8;
    case 20: return scan::kF9;
    case 21: return scan::kF10;
    case 23: return scan::kF11;
    case 24: return scan::kF12;
    default: return 0;
  }
}

// Final bytes shared by CSI and SS3: cursor keys, Home/End, F1-F4. 0: none.
uint8_t FinalKey(uint8_t final) {
  switch (final) {
    case 'A': return scan::kUp;
    case 'B': return scan::kDown;
    case 'C': return scan::kRight;
    case 'D': return scan::kLeft;
    case 'H': return scan::kHome;
    case 'F': return scan::kEnd;
    case 'P': return scan::kF1;
    case 'Q': return scan::kF2;
    case 'R': return scan::kF3;
    case 'S': return scan::kF4;
    default: return 0;
  }
}

constexpr uint8_t kShiftTab = 0x0F;  // the PC's scan code for shift-Tab

}  // namespace

KeyDecoder::KeyDecoder(bool utf8) : utf8_(utf8) {
  for (const BuiltIn& b : kBuiltIn) {
    Exact& e = exact_[exact_count_++];
    e.len = static_cast<uint8_t>(std::strlen(b.seq));
    std::memcpy(e.seq, b.seq, e.len);
    e.key = b.key;
  }
}

bool KeyDecoder::AddSequence(std::string_view seq, DosKey key) {
  if (seq.size() < 2 || seq.size() > kMaxSequence ||
      static_cast<uint8_t>(seq[0]) != kEscByte || exact_count_ == kMaxExact) {
    return false;
  }
  // Added sequences go first, so they win over the built-in ones.
  for (size_t i = exact_count_; i > 0; --i) exact_[i] = exact_[i - 1];
  ++exact_count_;
  exact_[0].len = static_cast<uint8_t>(seq.size());
  std::memcpy(exact_[0].seq, seq.data(), seq.size());
  exact_[0].key = key;
  return true;
}

KeyDecoder::Match KeyDecoder::MatchExact(DosKey* key) const {
  bool full = false;
  bool prefix = false;
  for (size_t i = 0; i < exact_count_; ++i) {
    const Exact& e = exact_[i];
    if (e.len < len_ || std::memcmp(e.seq, seq_, len_) != 0) continue;
    if (e.len == len_) {
      if (!full) *key = e.key;
      full = true;
    } else {
      prefix = true;
    }
  }
  if (prefix) return Match::kPrefix;
  return full ? Match::kFull : Match::kNone;
}

bool KeyDecoder::SequenceComplete(bool* broken) const {
  *broken = false;
  const uint8_t last = seq_[len_ - 1];
  if (seq_[1] == 'O') {
    // SS3: optional modifier digits, then one final byte.
    if (last >= 0x40 && last <= 0x7E) return true;
    if ((last >= '0' && last <= '9') || last == ';') return false;
    *broken = true;
    return false;
  }
  // CSI: parameter bytes, intermediate bytes, one final byte. rxvt ends its
  // shifted keys with '$', which is an intermediate by the book.
  if (last >= 0x40 && last <= 0x7E) return true;
  if (last == '$') return true;
  bool intermediate = false;
  for (size_t i = 2; i < len_; ++i) {
    const uint8_t b = seq_[i];
    if (b >= 0x20 && b <= 0x2F) {
      intermediate = true;
    } else if (b >= 0x30 && b <= 0x3F) {
      if (intermediate) {
        *broken = true;
        return false;
      }
    } else {
      *broken = true;
      return false;
    }
  }
  return false;
}

void KeyDecoder::DecodeCsi(DecodedKeys* out) const {
  const uint8_t final = seq_[len_ - 1];
  // Parameters: digits and ';' only. Private forms ("ESC [ ? ...", "ESC [ <
  // ...": reports, mouse) and intermediates name no key.
  int first = -1;
  int value = -1;
  int index = 0;
  for (size_t i = 2; i + 1 < len_; ++i) {
    const uint8_t b = seq_[i];
    if (b >= '0' && b <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (b - '0');
      if (value > 9999) return;
    } else if (b == ';') {
      if (index == 0) first = value;
      ++index;
      value = -1;
    } else {
      return;
    }
  }
  if (index == 0) first = value;
  if (final == '~' || final == '$' || final == '^' || final == '@') {
    const uint8_t scan = TildeKey(first);
    if (scan != 0) out->Add(Ext(scan));
    return;
  }
  if (final == 'Z') {
    out->Add(Ext(kShiftTab));
    return;
  }
  // "ESC [ A" and the modified "ESC [ 1 ; 5 A"; a first parameter other
  // than 1 is not a key press.
  if (first > 1) return;
  const uint8_t scan = FinalKey(final);
  if (scan != 0) out->Add(Ext(scan));
}

void KeyDecoder::DecodeSs3(DecodedKeys* out) const {
  const uint8_t final = seq_[len_ - 1];
  const uint8_t scan = FinalKey(final);
  if (scan != 0) {
    out->Add(Ext(scan));
    return;
  }
  // The numeric keypad in its application mode.
  if (final == 'M') {
    out->Add(Plain(key::kEnter));
  } else if (final == 'I') {
    out->Add(Plain('\t'));
  } else if (final == 'X') {
    out->Add(Plain('='));
  } else if (final >= 'j' && final <= 'y') {
    out->Add(Plain(static_cast<uint8_t>("*+,-./0123456789"[final - 'j'])));
  }
}

void KeyDecoder::FeedPlain(uint8_t byte, DecodedKeys* out) {
  if (byte == '\r' || byte == '\n') {
    out->Add(Plain(key::kEnter));
  } else if (byte == 0x7F || byte == 0x08) {
    out->Add(Plain(key::kBackspace));
  } else if (byte == 0) {
    // Ctrl-Space: a NUL would read as the first half of an extended key.
  } else if (byte < 0x80 || !utf8_) {
    out->Add(Plain(byte));
  } else if (byte >= 0xC2 && byte <= 0xDF) {
    utf8_value_ = byte & 0x1Fu;
    utf8_need_ = 1;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    utf8_value_ = byte & 0x0Fu;
    utf8_need_ = 2;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    utf8_value_ = byte & 0x07u;
    utf8_need_ = 3;
  }
  // Any other byte cannot start a UTF-8 character and is dropped.
}

void KeyDecoder::Feed(uint8_t byte, DecodedKeys* out) {
  if (utf8_need_ > 0) {
    if ((byte & 0xC0) == 0x80) {
      utf8_value_ = (utf8_value_ << 6) | (byte & 0x3Fu);
      if (--utf8_need_ == 0) {
        uint8_t c = 0;
        // Only code points above ASCII: an over-long form of '\r' or ESC is
        // no key.
        if (utf8_value_ >= 0x80 && UnicodeToCp437(utf8_value_, &c)) {
          out->Add(Plain(c));
        }
      }
      return;
    }
    utf8_need_ = 0;  // a broken character is dropped; the byte counts anew
  }

  if (discarding_) {
    // The rest of a sequence too long to be a key: up to its final byte.
    if (byte >= 0x20 && byte < 0x40) return;
    discarding_ = false;
    if (byte >= 0x40 && byte <= 0x7E) return;
  }

  if (len_ == 0) {
    if (byte == kEscByte) {
      seq_[0] = byte;
      len_ = 1;
    } else {
      FeedPlain(byte, out);
    }
    return;
  }

  if (byte == kEscByte) {
    // A new sequence begins. A lone ESC before it was the key ESC; a begun
    // sequence that breaks off names no key.
    if (len_ == 1) out->Add(Plain(key::kEsc));
    len_ = 1;
    return;
  }
  if (len_ == kMaxSequence) {
    len_ = 0;
    discarding_ = true;
    Feed(byte, out);
    return;
  }
  seq_[len_++] = byte;

  DosKey exact;
  switch (MatchExact(&exact)) {
    case Match::kFull:
      out->Add(exact);
      len_ = 0;
      return;
    case Match::kPrefix:
      return;
    case Match::kNone:
      break;
  }

  if (len_ == 2) {
    if (byte == '[' || byte == 'O') return;
    // ESC then an ordinary key (what Alt+key sends): both keys, in order.
    len_ = 0;
    out->Add(Plain(key::kEsc));
    FeedPlain(byte, out);
    return;
  }

  bool broken = false;
  if (SequenceComplete(&broken)) {
    if (seq_[1] == 'O') {
      DecodeSs3(out);
    } else {
      DecodeCsi(out);
    }
    len_ = 0;
    return;
  }
  if (broken) {
    // Not a sequence after all; a control byte in it (Enter, Backspace)
    // still counts as typed.
    len_ = 0;
    if (byte < 0x20 || byte == 0x7F) FeedPlain(byte, out);
  }
}

void KeyDecoder::Feed(std::string_view bytes, DecodedKeys* out) {
  for (char c : bytes) Feed(static_cast<uint8_t>(c), out);
}

void KeyDecoder::Expire(DecodedKeys* out) {
  utf8_need_ = 0;
  discarding_ = false;
  if (len_ == 0) return;
  DosKey exact;
  if (MatchExact(&exact) == Match::kPrefix) {
    // A sequence that is also the start of a longer one: take it as it is.
    for (size_t i = 0; i < exact_count_; ++i) {
      if (exact_[i].len == len_ && std::memcmp(exact_[i].seq, seq_, len_) == 0) {
        out->Add(exact_[i].key);
        len_ = 0;
        return;
      }
    }
  }
  const size_t n = len_;
  len_ = 0;
  out->Add(Plain(key::kEsc));
  for (size_t i = 1; i < n; ++i) FeedPlain(seq_[i], out);
}

}  // namespace memkite
