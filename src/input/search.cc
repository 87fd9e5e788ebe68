// The memory search: the dialog of F9, search next (F10) and the walk.
#include "input/search.h"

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

// Leaves the dialog: the caller repaints the page from the grab buffer on blue.
SearchOutcome Cancel(Screen& screen) {
  screen.textbackground(kBlue);
  return SearchOutcome::kCancelled;
}

// Stores the result of a search in the state and moves the view to a match.
void TakeResult(SearchState& state, int32_t& adr, bool found, int32_t match) {
  state.found = found;
  state.tmp = found ? match : 0;
  if (found) adr = match;
}

}  // namespace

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

bool SearchString(Link& link, int32_t sstart, int32_t send, int mode,
                  const uchar* string, int32_t* match) {
  Screen& screen = link.screen();
  Keyboard& keyboard = link.keyboard();
  bool found = false;
  *match = 0;

  screen.textcolor(kLightGrey);
  screen.textbackground(kBlue);
  createwindow(screen, kBoxX, kBoxY, kBoxW, kBoxH);
  screen.gotoxy(kProgressTextCol, kProgressRow);
  screen.cputs("Current search adress : $");

  // An empty pattern (F10 after a dialog that ended on an empty field)
  // compares nothing, like an unknown mode.
  const size_t n = PatternLength(string);
  const bool text = mode == kModeText && n > 0;
  const bool hex = mode == kModeHex && n > 0;

  if (sstart > send) return false;  // an empty range in signed order
  int32_t a = sstart;
  for (;;) {
    screen.gotoxy(kProgressCol, kProgressRow);
    bool last = false;
    if (keyboard.KeyWaiting()) {
      // A key ends the walk: one byte of it is taken, and the pattern is
      // still compared once, at the range end.
      keyboard.ReadByte();
      a = send;
      last = true;
    }
    PutHex8(screen, static_cast<uint32_t>(a));
    if ((text && TextMatches(link, a, string, n)) || (hex && HexMatches(link, a, string, n))) {
      found = true;
      *match = a;
      last = true;
    }
    if (last || a == send) break;
    a = Plus(a, 1);  // a < send here, so this never passes 0x7FFFFFFF
  }
  return found;
}

SearchOutcome SearchDialog(Link& link, SearchState& state, int32_t& adr) {
  Screen& screen = link.screen();
  Keyboard& keyboard = link.keyboard();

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
  const bool found = SearchString(link, state.sstart, state.send, state.mode, state.strbuf, &match);
  TakeResult(state, adr, found, match);
  return SearchOutcome::kSearched;
}

void SearchNext(Link& link, SearchState& state, int32_t& adr) {
  int32_t match = 0;
  const bool found =
      SearchString(link, Plus(adr, 1), state.send, state.mode, state.strbuf, &match);
  TakeResult(state, adr, found, match);
}

}  // namespace memkite
