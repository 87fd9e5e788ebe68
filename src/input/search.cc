// SPDX-License-Identifier: MIT
// The memory search: the dialog of F9, search next (F10) and the walk.
#include "input/search.h"

#include <cstring>

#include "input/keys.h"
#include "platform/screen.h"

namespace memkite {
namespace {

// The dialog and the progress box share one place on the screen.
constexpr int kBoxX = 15, kBoxY = 10, kBoxW = 50, kBoxH = 5;
constexpr int kStartCol = 39, kEndCol = 51, kRangeRow = 11;
constexpr int kModeCol = 29, kPatternCol = 31, kPatternRow = 13;
constexpr int kProgressTextCol = 21, kProgressCol = 46, kProgressRow = 12;

constexpr char kHexDigits[] = "0123456789abcdef";

// Bytes per read command of the block search: a page, the view's own read,
// so any console side that serves the view serves the search.
constexpr int kBlockRead = 320;

// Writes v as 8 lower-case hex digits at the cursor ("%08lx"). The walk calls
// this at every step, so no formatting library: eight table look-ups.
void PutHex8(Screen& screen, uint32_t v) {
  for (int shift = 28; shift >= 0; shift -= 4) {
    screen.putch(static_cast<uint8_t>(kHexDigits[(v >> shift) & 0xF]));
  }
}

// 0-15 for '0'-'9' and 'a'-'f'; -1 for any other character.
int HexDigit(uchar c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

uchar Upper(uchar c) { return (c >= 'a' && c <= 'z') ? static_cast<uchar>(c - 'a' + 'A') : c; }

int32_t Plus(int32_t a, uint32_t k) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + k);
}

size_t PatternLength(const uchar* string) {
  size_t n = 0;
  while (n < kPatternCells && string[n] != 0) ++n;
  return n;
}

// Text pattern at a: the first byte decides whether the rest is looked at;
// once it is, every further byte is read, also after a mismatch. Both sides
// are upper-cased, so a lower-case letter that stale buffer cells bring into
// the pattern still matches either case.
bool TextMatches(Link& link, int32_t a, const uchar* string, size_t n) {
  if (Upper(GetByte(link, a)) != Upper(string[0])) return false;
  bool equal = true;
  for (size_t i = 1; i < n; ++i) {
    if (Upper(GetByte(link, Plus(a, static_cast<uint32_t>(i)))) != Upper(string[i])) {
      equal = false;
    }
  }
  return equal;
}

// Whether the console's byte at `at` fits pair k of a hex pattern of n digits.
// ConvertByte fetches the byte itself for a wildcard pair; the byte compared
// is always fetched by a read of its own.
bool PairMatches(Link& link, const uchar* string, size_t n, size_t k, int32_t at) {
  const int expected = ConvertByte(link, string, static_cast<int>(2 * k), at);
  const int actual = GetByte(link, at);
  if (expected == kNoByte) return false;
  // A lone last digit is the high digit of its byte; the low digit is free.
  const int mask = (2 * k + 1 == n) ? 0xF0 : 0xFF;
  return (actual & mask) == (expected & mask);
}

bool HexMatches(Link& link, int32_t a, const uchar* string, size_t n) {
  if (!PairMatches(link, string, n, 0, a)) return false;
  bool equal = true;
  for (size_t k = 1; 2 * k < n; ++k) {
    if (!PairMatches(link, string, n, k, Plus(a, static_cast<uint32_t>(k)))) equal = false;
  }
  return equal;
}

// A pattern as the bytes it asks for, for comparing bytes already read: at
// position i the console's byte (upper-cased first for a text), masked with
// mask[i], must equal value[i]. A wildcard pair has mask 0, a lone last digit
// mask F0. `never`: some pair holds a character that is no hex digit, so no
// bytes fit, as ConvertByte's kNoByte fits none.
struct BytePattern {
  int len = 0;
  bool text = false;
  bool never = false;
  uchar value[kPatternCells] = {};
  uchar mask[kPatternCells] = {};

  bool Fits(const uchar* bytes) const {
    for (int i = 0; i < len; ++i) {
      const uchar b = text ? Upper(bytes[i]) : bytes[i];
      if ((b & mask[i]) != value[i]) return false;
    }
    return true;
  }
};

// The pattern of `mode` and `string`; len 0 when nothing is compared (another
// mode, an empty pattern).
BytePattern Compile(int mode, const uchar* string) {
  BytePattern p;
  const size_t n = PatternLength(string);
  if (n == 0) return p;
  if (mode == kModeText) {
    p.text = true;
    p.len = static_cast<int>(n);
    for (size_t i = 0; i < n; ++i) {
      p.value[i] = Upper(string[i]);
      p.mask[i] = 0xFF;
    }
  } else if (mode == kModeHex) {
    p.len = static_cast<int>((n + 1) / 2);
    for (size_t k = 0; 2 * k < n; ++k) {
      const uchar hi = string[2 * k];
      const uchar lo = 2 * k + 1 < n ? string[2 * k + 1] : 0;
      if (hi == '?' || lo == '?') continue;  // wildcard: mask 0
      const int h = HexDigit(hi);
      const int l = lo == 0 ? 0 : HexDigit(lo);
      if (h < 0 || l < 0) p.never = true;
      p.mask[k] = 2 * k + 1 == n ? 0xF0 : 0xFF;
      p.value[k] = static_cast<uchar>((16 * h + l) & p.mask[k]);
    }
  }
  return p;
}

void DrawProgressBox(Screen& screen) {
  screen.textcolor(kLightGrey);
  screen.textbackground(kBlue);
  createwindow(screen, kBoxX, kBoxY, kBoxW, kBoxH);
  screen.gotoxy(kProgressTextCol, kProgressRow);
  screen.cputs("Current search adress : $");
}

void ShowProgress(Screen& screen, uint32_t a) {
  screen.gotoxy(kProgressCol, kProgressRow);
  PutHex8(screen, a);
}

// The walk's current address in the progress box, written when a frame is
// about to be sent rather than at every step: rewriting eight cells per step
// cost more than the step's own work. Each frame shows the address of the
// step under way, with the cursor after it, as rewriting it at every step
// would; the box's colours are light grey on blue throughout the walk.
class ProgressField : public FrameHook {
 public:
  explicit ProgressField(Screen& screen) : screen_(screen), outer_(screen.frame_hook()) {
    screen.SetFrameHook(this);
  }
  // On the way out the address is left in the box; the cursor stays where it
  // is (after an abort, under the abort message).
  ~ProgressField() override {
    screen_.SetFrameHook(outer_);
    if (pending_) Poke();
  }
  ProgressField(const ProgressField&) = delete;
  ProgressField& operator=(const ProgressField&) = delete;

  void Set(uint32_t a) {
    current_ = a;
    pending_ = true;
  }
  void BeforeFrame(Screen& screen) override {
    if (outer_ != nullptr) outer_->BeforeFrame(screen);
    if (!pending_) return;
    Poke();
    screen.gotoxy(kProgressCol + 8, kProgressRow);
  }

 private:
  void Poke() {
    char digits[9];
    for (int i = 0; i < 8; ++i) digits[i] = kHexDigits[(current_ >> (28 - 4 * i)) & 0xF];
    digits[8] = '\0';
    screen_.Poke(kProgressCol, kProgressRow, digits, kLightGrey, kBlue);
    pending_ = false;
  }

  Screen& screen_;
  FrameHook* outer_;
  uint32_t current_ = 0;
  bool pending_ = false;
};

// Leaves the dialog: the caller repaints the page from the grab buffer on blue.
SearchOutcome Cancel(Screen& screen) {
  screen.textbackground(kBlue);
  return SearchOutcome::kCancelled;
}

// The walk from `from` to state.send with the state's mode and pattern.
bool Walk(Link& link, Screen& screen, Keyboard& keyboard, SearchState& state, int32_t from,
          int32_t* match) {
  state.stopped_at = 0;
  return state.block ? BlockSearchString(link, screen, keyboard, from, state.send, state.mode, state.strbuf, match,
                                         &state.stopped, &state.stopped_at)
                     : SearchString(link, screen, keyboard, from, state.send, state.mode, state.strbuf, match,
                                    &state.stopped, &state.stopped_at);
}

// Stores the result of a search in the state and moves the view to a match.
void TakeResult(SearchState& state, int32_t& adr, bool found, int32_t match) {
  state.found = found;
  state.tmp = found ? match : 0;
  if (found) adr = match;
}

constexpr KeyHelp kSearchKeys[] = {
    {'t', nullptr, "text search (at the mode)"},
    {0, "other", "hex search (at the mode)"},
    {0, "any key", "stops a running search"},
};

}  // namespace

std::span<const KeyHelp> SearchKeys() { return kSearchKeys; }

int ConvertByte(Link& link, const uchar* buf, int pos, int32_t adr) {
  const uchar hi = buf[pos];
  // A lone last digit is followed by the terminator: no second character.
  const uchar lo = (hi == 0) ? 0 : buf[pos + 1];
  if (hi == '?' || lo == '?') return GetByte(link, adr);
  const int h = HexDigit(hi);
  const int l = (lo == 0) ? 0 : HexDigit(lo);
  if (h < 0 || l < 0) return kNoByte;
  return 16 * h + l;
}

bool SearchString(Link& link, Screen& screen, Keyboard& keyboard, int32_t sstart, int32_t send, int mode,
                  const uchar* string, int32_t* match, bool* stopped, int32_t* stopped_at) {
  bool found = false;
  *match = 0;
  if (stopped != nullptr) *stopped = false;

  DrawProgressBox(screen);

  // An empty pattern (F10 after a dialog that ended on an empty field)
  // compares nothing, like an unknown mode.
  const size_t n = PatternLength(string);
  const bool text = mode == kModeText && n > 0;
  const bool hex = mode == kModeHex && n > 0;

  if (sstart > send) return false;  // an empty range in signed order
  int32_t a = sstart;
  {
    ProgressField progress(screen);
    for (;;) {
      bool last = false;
      if (keyboard.KeyWaiting()) {
        // A key ends the walk: one byte of it is taken, and the pattern is
        // still compared once, at the range end.
        keyboard.ReadByte();
        if (stopped != nullptr) *stopped = true;
        if (stopped_at != nullptr) *stopped_at = a;
        a = send;
        last = true;
      }
      progress.Set(static_cast<uint32_t>(a));
      if ((text && TextMatches(link, a, string, n)) || (hex && HexMatches(link, a, string, n))) {
        found = true;
        *match = a;
        last = true;
      }
      if (last || a == send) break;
      a = Plus(a, 1);  // a < send here, so this never passes 0x7FFFFFFF
    }
  }
  ShowProgress(screen, static_cast<uint32_t>(a));  // the step the walk ended at
  return found;
}

bool BlockSearchString(Link& link, Screen& screen, Keyboard& keyboard, int32_t sstart, int32_t send, int mode,
                       const uchar* string, int32_t* match, bool* stopped,
                       int32_t* stopped_at) {
  *match = 0;
  if (stopped != nullptr) *stopped = false;
  DrawProgressBox(screen);
  if (sstart > send) return false;  // an empty range in signed order

  const BytePattern p = Compile(mode, string);
  if (p.len == 0 || p.never) {
    // No bytes could match: nothing to read. The walk would only count
    // through the range, taking one byte of a key typed meanwhile.
    if (keyboard.KeyWaiting()) {
      keyboard.ReadByte();
      if (stopped != nullptr) *stopped = true;
      if (stopped_at != nullptr) *stopped_at = sstart;
    }
    ShowProgress(screen, static_cast<uint32_t>(send));
    return false;
  }

  const auto first = static_cast<uint32_t>(sstart);
  // Start addresses, and the bytes they compare: the last start's pattern
  // reaches len - 1 bytes past send.
  const uint64_t starts = uint64_t{static_cast<uint32_t>(send) - first} + 1;
  const uint64_t bytes = starts + static_cast<uint64_t>(p.len) - 1;
  // window[0..have) holds the bytes at offsets window_off.. from sstart.
  uchar window[kBlockRead + kPatternCells];
  uint64_t window_off = 0;
  size_t have = 0;
  uint64_t next = 0;     // the next start offset to compare
  uint64_t read_off = 0; // the next byte offset to read
  bool read_any = false;
  bool found = false;
  bool key = false;
  while (next < starts) {
    if (keyboard.KeyWaiting()) {
      keyboard.ReadByte();
      key = true;
      break;
    }
    const uint64_t left = bytes - read_off;
    const auto n = static_cast<int16_t>(left < kBlockRead ? left : kBlockRead);
    const uint32_t at = first + static_cast<uint32_t>(read_off);  // wraps at 2^32
    ShowProgress(screen, at);
    GetRamArea(link, static_cast<int32_t>(at), n, window + have);
    read_any = true;
    have += static_cast<size_t>(n);
    read_off += static_cast<uint64_t>(n);
    const uint64_t window_end = window_off + have;
    for (; next < starts && next + static_cast<uint64_t>(p.len) <= window_end; ++next) {
      if (p.Fits(window + (next - window_off))) {
        found = true;
        break;
      }
    }
    if (found) break;
    // Keep the bytes that the starts still to compare need (fewer than len).
    const size_t keep = static_cast<size_t>(window_end - next);
    std::memmove(window, window + (next - window_off), keep);
    window_off = next;
    have = keep;
  }

  uint32_t stop = static_cast<uint32_t>(send);
  if (found) {
    stop = first + static_cast<uint32_t>(next);
  } else if (key) {
    if (stopped != nullptr) *stopped = true;
    if (stopped_at != nullptr) *stopped_at = static_cast<int32_t>(first + static_cast<uint32_t>(next));
    // As the byte walk: a key ends the walk with one compare at send.
    uchar tail[kPatternCells];
    GetRamArea(link, send, static_cast<int16_t>(p.len), tail);
    read_any = true;
    found = p.Fits(tail);
  }
  if (found) *match = static_cast<int32_t>(stop);
  ShowProgress(screen, stop);
  if (read_any && link.resume() != 0) ResumePSX(link);
  return found;
}

SearchOutcome SearchDialog(Link& link, Screen& screen, Keyboard& keyboard, SearchState& state, int32_t& adr) {

  screen.textcolor(kLightGrey);
  screen.textbackground(kBlue);
  createwindow(screen, kBoxX, kBoxY, kBoxW, kBoxH);
  screen.gotoxy(16, kRangeRow);
  screen.cputs("Enter search range:   $");
  screen.textbackground(kBlack);
  PutHex8(screen, static_cast<uint32_t>(state.sstart));
  screen.textbackground(kBlue);
  screen.cputs(" - $");
  screen.textbackground(kBlack);
  PutHex8(screen, static_cast<uint32_t>(state.send));

  screen.textbackground(kBlue);
  screen.gotoxy(16, kPatternRow);
  screen.cputs("Search for : ");
  screen.textbackground(kBlack);
  screen.putch(' ');  // the mode cell
  screen.textbackground(kBlue);
  screen.putch(' ');
  screen.textbackground(kBlack);
  for (int i = 0; i < kPatternCells; ++i) screen.putch(' ');

  screen.gotoxy(kStartCol, kRangeRow);
  const int32_t start = GetHexValue(screen, keyboard, state.sstart);
  if (start == kCancelValue) return Cancel(screen);
  state.sstart = start;

  screen.gotoxy(kEndCol, kRangeRow);
  const int32_t end = GetHexValue(screen, keyboard, state.send);
  if (end == kCancelValue) return Cancel(screen);
  state.send = end;

  // One waiting byte, not a key: an extended key gives its 0 here, and its
  // scan code is the first key the pattern field reads.
  screen.gotoxy(kModeCol, kPatternRow);
  const uint8_t choice = keyboard.ReadByte();
  if (choice == key::kEsc) {
    state.mode = kModeNone;
    return Cancel(screen);
  }
  state.mode = (choice == 't') ? kModeText : kModeHex;
  screen.putch(state.mode == kModeText ? 'T' : 'H');

  screen.gotoxy(kPatternCol, kPatternRow);
  GetString(screen, keyboard, state.strbuf, kPatternCells, state.mode);
  if (state.strbuf[0] == 0) return Cancel(screen);

  int32_t match = 0;
  const bool found = Walk(link, screen, keyboard, state, state.sstart, &match);
  TakeResult(state, adr, found, match);
  return SearchOutcome::kSearched;
}

void SearchNext(Link& link, Screen& screen, Keyboard& keyboard, SearchState& state, int32_t& adr) {
  int32_t match = 0;
  const bool found = Walk(link, screen, keyboard, state, Plus(adr, 1), &match);
  TakeResult(state, adr, found, match);
}

}  // namespace memkite
