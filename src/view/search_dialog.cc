// SPDX-License-Identifier: MIT
// The memory search on the screen: the dialog of F9, search next (F10) and
// the progress box.
#include "view/search_dialog.h"

#include <cstring>

#include "input/keys.h"
#include "platform/hex_text.h"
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

int32_t Plus(int32_t a, uint32_t k) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + k);
}

size_t PatternLength(const uchar* string) {
  size_t n = 0;
  while (n < kPatternCells && string[n] != 0) ++n;
  return n;
}

// A hex pattern's pair: the characters at buf[pos] and buf[pos + 1] (a lone
// last digit is followed by the terminator: no second character).
struct Pair {
  bool wild = false;  // '?' in either place
  int value = kNoByte;  // 0-255, or kNoByte: a character that is no hex digit
};

Pair ReadPair(const uchar* buf, int pos) {
  const uchar hi = buf[pos];
  const uchar lo = (hi == 0) ? 0 : buf[pos + 1];
  if (hi == '?' || lo == '?') return {true, 0};
  const int h = LowerHexDigitValue(static_cast<char>(hi));
  const int l = (lo == 0) ? 0 : LowerHexDigitValue(static_cast<char>(lo));
  if (h < 0 || l < 0) return {false, kNoByte};
  return {false, 16 * h + l};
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

BytePattern DialogPattern(int mode, const uchar* cells) {
  BytePattern p;
  const size_t n = PatternLength(cells);
  if (n == 0) return p;
  if (mode == kModeText) {
    p.text = true;
    for (size_t i = 0; i < n; ++i) {
      p.bytes.push_back(AsciiUpper(cells[i]));
    }
    p.wild.assign(n, false);
  } else if (mode == kModeHex) {
    for (size_t k = 0; 2 * k < n; ++k) {
      const Pair pair = ReadPair(cells, static_cast<int>(2 * k));
      // A lone last digit is the high digit of its byte; the low digit is free.
      const uchar mask = 2 * k + 1 == n ? 0xF0 : 0xFF;
      const bool none = !pair.wild && pair.value == kNoByte;
      p.wild.push_back(pair.wild);
      p.none.push_back(none);
      p.mask.push_back(mask);
      p.bytes.push_back(pair.wild || none ? uchar{0} : static_cast<uchar>(pair.value & mask));
    }
  }
  return p;
}

int ConvertByte(Link& link, const uchar* buf, int pos, int32_t adr) {
  const Pair pair = ReadPair(buf, pos);
  return pair.wild ? GetByte(link, adr) : pair.value;
}

namespace {

// The screen's hooks of a walk: a key waiting stops it (its first byte is
// taken, an extended key's scan code left), each address goes to the
// progress field.
WalkHooks ScreenHooks(Keyboard& keyboard, ProgressField* field, Screen& screen) {
  WalkHooks hooks;
  hooks.stop = [&keyboard] {
    if (!keyboard.KeyWaiting()) return false;
    keyboard.ReadByte();
    return true;
  };
  if (field != nullptr) {
    hooks.at = [field](uint32_t a) { field->Set(a); };
  } else {
    hooks.at = [&screen](uint32_t a) { ShowProgress(screen, a); };
  }
  return hooks;
}

void Report(const WalkResult& r, int32_t* match, bool* stopped, int32_t* stopped_at) {
  *match = static_cast<int32_t>(r.match);
  if (stopped != nullptr) *stopped = r.stopped;
  if (stopped_at != nullptr && r.stopped) *stopped_at = static_cast<int32_t>(r.stopped_at);
}

}  // namespace

bool SearchString(Link& link, Screen& screen, Keyboard& keyboard, int32_t sstart, int32_t send, int mode,
                  const uchar* string, int32_t* match, bool* stopped, int32_t* stopped_at) {
  *match = 0;
  if (stopped != nullptr) *stopped = false;
  DrawProgressBox(screen);
  if (sstart > send) return false;  // an empty range in signed order
  WalkResult r;
  {
    ProgressField progress(screen);
    r = ByteWalk(link, DialogPattern(mode, string), sstart, send, ScreenHooks(keyboard, &progress, screen));
  }
  ShowProgress(screen, r.end);  // the step the walk ended at
  Report(r, match, stopped, stopped_at);
  return r.found;
}

bool BlockSearchString(Link& link, Screen& screen, Keyboard& keyboard, int32_t sstart, int32_t send, int mode,
                       const uchar* string, int32_t* match, bool* stopped,
                       int32_t* stopped_at) {
  *match = 0;
  if (stopped != nullptr) *stopped = false;
  DrawProgressBox(screen);
  if (sstart > send) return false;  // an empty range in signed order
  WalkHooks hooks = ScreenHooks(keyboard, nullptr, screen);
  hooks.ended = hooks.at;  // the address the walk stopped at, shown before the resume
  const WalkResult r = BlockWalk(link, DialogPattern(mode, string), sstart, send, hooks);
  Report(r, match, stopped, stopped_at);
  return r.found;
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
