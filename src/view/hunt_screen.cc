// SPDX-License-Identifier: MIT
#include "view/hunt_screen.h"

#include <cstdarg>

#include "view/code_screen.h"

#include <cstdio>
#include <cstring>

#include "platform/shown_text.h"
#include "input/keys.h"
#include "memory/pointer_scan.h"
#include "memory/range_reader.h"
#include "view/below_box.h"
#include "view/hunt_map.h"
#include "view/line_field.h"
#include "view/message_area.h"
#include "view/progress_bar.h"
#include "session/hunt_run.h"

namespace memkite {
namespace {

// Shows a value hunt as a scrolling list and lets keys drive it: scans, undo, snapshots, triage,
// pointer chains and saved sessions. Run alternates between reading the values on view and waiting
// for a key; HandleKey finds the key's row in the table from Keys() and calls the member it names.
// Actions change hunt_ or ask through a dialog box, then repaint and leave a message. Refresh
// fills a per-row cache of current values that PaintList and PaintBelowRow draw. Code that changes
// the candidates must mark that cache stale and set next_refresh_us_ to 0, so that Run reads again
// as soon as no key waits.
constexpr int kLeft = 3, kWidth = 76;
// Dialog boxes over the list.
constexpr int kBoxX = 9, kBoxY = 9, kBoxW = 64, kBoxH = 6;

// Leaves light grey on blue set and, on a console row, the cursor at the row's start, so callers
// can print straight after it. For a row below the console the cursor is not moved: text there has
// to go through Pen or cells.
void BlankRow(Screen& screen, int row) {
  screen.textcolor(kLightGrey);
  screen.textbackground(kBlue);
  if (row > kScreenRows) {
    // Below the console, where the cursor cannot go: through cells.
    Cell* cells = screen.Span(kLeft, row, kWidth);
    for (int i = 0; i < kWidth; ++i) cells[i] = Cell{' ', kLightGrey, kBlue};
    return;
  }
  screen.gotoxy(kLeft, row);
  screen.cprintf("%*s", kWidth, "");
  // Printing the blanks moved the cursor to the row's end, so it is set back for the caller's
  // text.
  screen.gotoxy(kLeft, row);
}

// Writes from column x of row y in the screen's current colours: through
// the cursor on the 80x25 console, as ever, and through cells below it.
class Pen {
 public:
  // On a console row the cursor is placed once, here, and x_ is not advanced afterwards. Nothing
  // else may move the cursor between making a Pen and writing with it, unless the next text is
  // meant to follow on from there.
  Pen(Screen& screen, int x, int y) : screen_(screen), x_(x), y_(y) {
    if (y_ <= kScreenRows) screen_.gotoxy(x, y);
  }
  void Ch(uint8_t c) {
    if (y_ <= kScreenRows) {
      screen_.putch(c);
      return;
    }
    // Cells below the console are clipped at column 78, the last of the 76 that start at column 3.
    // The colours are read at each character, so a caller may change them between two writes of
    // the same Pen.
    if (x_ > kLeft + kWidth - 1) return;
    screen_.Span(x_++, y_, 1)[0] =
        Cell{c, static_cast<uint8_t>(screen_.textcolor()), static_cast<uint8_t>(screen_.textbackground())};
  }
  void Put(std::string_view text) {
    for (char c : text) Ch(static_cast<uint8_t>(c));
  }
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    // Text longer than 255 characters is cut here, before Put sees it.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Put(text);
  }

 private:
  Screen& screen_;
  int x_, y_;
};

// "1270 ($000004f6)": the value and its bytes as the console holds them.
std::string FormatValue(HuntType type, int64_t v) {
  const int digits = 2 * TypeSize(type);
  // A negative value is sign-extended to 64 bits, so without the mask it would print sixteen hex
  // digits. With two bytes of storage, digits is 4 and the mask 0xffff, which turns -1 into "-1
  // ($ffff)".
  const uint64_t mask = digits == 8 ? 0xFFFFFFFFull : (1ull << (4 * digits)) - 1;
  char text[48];
  std::snprintf(text, sizeof text, "%lld ($%0*llx)", static_cast<long long>(v), digits,
                static_cast<unsigned long long>(static_cast<uint64_t>(v) & mask));
  return text;
}

std::string FilterText(const ScanType& type, const HuntFilter& f) {
  std::string s = HuntOpName(f.op);
  const int n = HuntOpValues(f.op);
  // The amount of an "increased by" or "decreased by" scan is a difference, not a value of the
  // type, so for types without fraction bits it is printed as a plain integer.
  const bool raw = f.op == HuntOp::kIncreasedBy || f.op == HuntOp::kDecreasedBy;
  for (int i = 0; i < n; ++i) {
    const int64_t v = i == 0 ? f.a : f.b;
    s += " ";
    s += raw && type.number.frac_bits == 0 ? std::to_string(v) : FormatNumber(type.number, v);
  }
  if (!f.than.empty()) s += " than " + f.than;
  return s;
}

// The value of a number as the list shows it: "1270 ($000004f6)", fixed
// point as its decimal and bits.
std::string FormatNumberCell(const NumberType& type, int64_t v) {
  if (type.frac_bits == 0) return FormatValue(type.storage, v);
  // FormatValue gives the raw integer and its bits, and the part from the first blank on is kept.
  // A raw 4096 in two bytes gives "4096 ($1000)", of which " ($1000)" follows the decimal.
  const std::string bits = FormatValue(type.storage, v);
  return FormatNumber(type, v) + bits.substr(bits.find(' '));
}

std::string AlignText(uint32_t align) { return align == 0 ? "natural" : std::to_string(align); }

}  // namespace

// One table serves both dispatch and the key strip. HandleKey takes the first row whose code
// matches, and PaintKeys draws the labels in table order, skipping null ones. A key with a null
// label therefore still works. The operation at the end of a row matters to NextScan, which reads
// it from the key it is given.
std::span<const HuntScreen::Key> HuntScreen::Keys() {
  using O = HuntOp;
  static constexpr Key kKeys[] = {
      {'f', "f first", nullptr, "first scan: type, value", &HuntScreen::FirstScan},
      {'=', "= equal", nullptr, "next: equal to V", &HuntScreen::NextScan, O::kEqual},
      {'!', "! not equal", nullptr, "next: not equal to V", &HuntScreen::NextScan, O::kNotEqual},
      {'<', "< less", nullptr, "next: less than V", &HuntScreen::NextScan, O::kLess},
      {'>', "> greater", nullptr, "next: greater than V", &HuntScreen::NextScan, O::kGreater},
      {'b', "b between", nullptr, "next: between A and B", &HuntScreen::NextScan, O::kBetween},
      {'c', "c changed", nullptr, "next: changed", &HuntScreen::NextScan, O::kChanged},
      {'u', "u unchanged", nullptr, "next: unchanged", &HuntScreen::NextScan, O::kUnchanged},
      {'+', "+ increased", nullptr, "next: increased", &HuntScreen::NextScan, O::kIncreased},
      {'-', "- decreased", nullptr, "next: decreased", &HuntScreen::NextScan, O::kDecreased},
      {'i', "i increased by", nullptr, "next: increased by N", &HuntScreen::NextScan,
       O::kIncreasedBy},
      {'d', "d decreased by", nullptr, "next: decreased by N", &HuntScreen::NextScan,
       O::kDecreasedBy},
      {'z', "z undo", nullptr, "undo the last scan", &HuntScreen::UndoScan},
      {'r', "r range", nullptr, "range for first scans", &HuntScreen::RangeDialog},
      {'a', "a align", nullptr, "alignment for first scans", &HuntScreen::CycleAlign},
      {'m', "m map", nullptr, "map of the candidates", &HuntScreen::Map},
      {key::kUp, "\x18\x19 PgUp PgDn move", "Up Down", "one candidate up/down",
       &HuntScreen::MoveInList},
      {key::kDown, nullptr, nullptr, nullptr, &HuntScreen::MoveInList},
      {key::kPgUp, nullptr, "PgUp PgDn", "a screenful up/down", &HuntScreen::MoveInList},
      {key::kPgDn, nullptr, nullptr, nullptr, &HuntScreen::MoveInList},
      {key::kHome, nullptr, "Home End", "first/last candidate", &HuntScreen::MoveInList},
      {key::kEnd, nullptr, nullptr, nullptr, &HuntScreen::MoveInList},
      {key::kEnter, "Enter go there", nullptr, "page view at the candidate", &HuntScreen::GoTo},
      {key::kEsc, "ESC back", nullptr, "back to the page view", &HuntScreen::Back},
      {'w', "w watch", nullptr, "watch the candidate", &HuntScreen::Watch},
      {'k', "k snap", nullptr, "snapshot of the range", &HuntScreen::Snapshot},
      {'v', "v vs", nullptr, "next vs last/first/snap", &HuntScreen::CycleThan},
      {'t', "t triage", nullptr, "triage: base, base+1, ..", &HuntScreen::TriageOn},
      {'y', "y put back", nullptr, "put back triage's values", &HuntScreen::TriageUndo},
      {'p', "p pointers", nullptr, "pointer chains to it", &HuntScreen::Pointers},
      // Listed in the help overlay (?): the key strip has no room left.
      {'g', nullptr, "g", "code that uses it", &HuntScreen::CodeUsingIt},
      {'o', "o save", nullptr, "save the hunt (session)", &HuntScreen::SaveSessionKey},
      {'l', "l load", nullptr, "load a hunt session", &HuntScreen::LoadSessionKey},
  };
  return kKeys;
}

// Without a `side` from the caller the screen uses its own, so side_ is never null. The callbacks
// and chains inside it may still be empty, and the actions test for that.
HuntScreen::HuntScreen(Link& link, Screen& screen, Keyboard& keyboard, Hunt& hunt, BackgroundWork* work,
                       HuntSide* side)
    : link_(link), screen_(screen), keyboard_(keyboard), hunt_(hunt), work_(work),
      side_(side != nullptr ? side : &own_side_) {
  rows_ = ListRows(screen_.rows());
  list_.visible = rows_;
  list_.count = hunt_.active() ? hunt_.count() : 0;
  if (hunt_.active()) type_choice_ = hunt_.type();
  // type_index_ is a position in FirstScan's list of types, whose first six entries are cast to
  // and from HuntType. Fixed-point and non-number hunts have no such position, so they leave the
  // index as it was.
  if (hunt_.active() && hunt_.scan_type().kind == ScanKind::kNumber && hunt_.scan_type().number.frac_bits == 0) {
    type_index_ = static_cast<int>(hunt_.type());
  }
  list_.Clamp();
}

// Returns true with *adr set when an address was chosen, here or on the map. When the screen is
// left with ESC it returns false and *adr is not touched.
bool HuntScreen::Run(uint32_t* adr) {
  Paint();
  next_refresh_us_ = 0;
  while (!closed_) {
    // Without candidates there is nothing to read, and the wait below is given 0. A refresh time
    // of 0 means "due now", so it is passed as 1 to keep the two apart.
    const bool refreshing = hunt_.active() && hunt_.count() > 0;
    // A waiting key puts the refresh off, so a held arrow key moves the list without a read over
    // the link between steps.
    if (refreshing && keyboard_.clock().NowMicros() >= next_refresh_us_ && !keyboard_.KeyWaiting()) {
      Refresh();
      // The next time is counted from the end of the read, so a slow link still leaves kRefreshUs
      // for keys between two refreshes.
      next_refresh_us_ = keyboard_.clock().NowMicros() + kRefreshUs;
    }
    // Keys first; the refresh when it is due and none is waiting.
    const KeyCode k =
        WaitForScreenKey(keyboard_, work_, refreshing ? (next_refresh_us_ == 0 ? 1 : next_refresh_us_) : 0);
    if (k != 0) HandleKey(k);
  }
  if (chosen_) *adr = chosen_adr_;
  return chosen_;
}

void HuntScreen::HandleKey(KeyCode code) {
  for (const Key& k : Keys()) {
    if (k.code != code) continue;
    // Cleared before the action runs, so that the action's own message stays. A key that is not in
    // the table leaves the old message standing.
    ClearMessage(screen_);
    (this->*k.run)(k);
    return;
  }
}

// Painting.

void HuntScreen::Paint() {
  for (int row = kTitleRow; row < kTitleRow + 20; ++row) BlankRow(screen_, row);
  PaintHeader();
  PaintKeys();
  // The list comes last because PaintList leaves the cursor on the selected row, and because it
  // repaints the scan line and the keys when they sit in the box below the screen.
  PaintList();
}

void HuntScreen::PaintHeader() {
  BlankRow(screen_, kTitleRow);
  screen_.textcolor(kWhite);
  if (hunt_.active()) {
    screen_.cprintf("Value hunt: %.24s at $%08x-$%08x, align %u", ScanTypeName(hunt_.scan_type()).c_str(),
                    hunt_.start(), hunt_.end(), hunt_.align());
    char count[32];
    std::snprintf(count, sizeof count, "%llu %s",
                  static_cast<unsigned long long>(hunt_.count()),
                  hunt_.count() == 1 ? "candidate" : "candidates");
    // Sets the count flush right: "1 candidate" has 11 characters and starts at 3 + 76 - 11 = 68,
    // ending in column 78.
    screen_.gotoxy(kLeft + kWidth - static_cast<int>(std::strlen(count)), kTitleRow);
    screen_.cputs(count);
  } else {
    screen_.cputs("Value hunt: none yet");
  }
  BlankRow(screen_, kInfoRow);
  if (hunt_.active()) {
    screen_.cprintf("Last scan: %.42s", FilterText(hunt_.scan_type(), hunt_.last_filter()).c_str());
    screen_.gotoxy(kLeft + 44, kInfoRow);
    screen_.cprintf("Undo: %zu scan%s%s", hunt_.undo_depth(), hunt_.undo_depth() == 1 ? "" : "s",
                    hunt_.undo_trimmed() ? " (oldest dropped)" : "");
  } else {
    screen_.cputs("f starts one: a type, what to look for, a value.");
  }
  BlankRow(screen_, kHeadRow);
  screen_.textcolor(kWhite);
  screen_.cputs("  Address    Now                      At the last scan       At the first");
  PaintNext();
}

// Shares its row with the progress line that Progress draws. Whatever ran with Progress must call
// this afterwards, directly or through Paint, to get the row back.
void HuntScreen::PaintNext() {
  const int row = ProgressRowFor(screen_.rows());
  BlankRow(screen_, row);
  Pen pen(screen_, kLeft, row);
  pen.Printf("Next first scan: $%08x-$%08x, align %s", hunt_.next_start(), hunt_.next_end(),
             AlignText(hunt_.next_align()).c_str());
  if (!than_.empty()) pen.Printf("  vs %.18s", ShownText(than_).c_str());
}

void HuntScreen::PaintList() {
  // The terminal's height now: a resize while the screen is open shows here.
  if (rows_ != ListRows(screen_.rows())) {
    rows_ = ListRows(screen_.rows());
    list_.visible = rows_;
    // The cache is kept by row, and a new height can bring rows into view that Refresh has not
    // filled yet.
    for (bool& ok : now_ok_) ok = false;
  }
  list_.count = hunt_.active() ? hunt_.count() : 0;
  // The count has to be current before the clamp, since a scan, an undo or a load may have left
  // fewer candidates than the old selection.
  list_.Clamp();
  const int on_screen = ScreenListRows(screen_.rows());
  if (rows_ > on_screen || RunsOn(screen_.rows())) {
    PaintBelowBox(screen_);
    // The box's foot holds the scan line and the keys when the list runs on.
    if (RunsOn(screen_.rows())) {
      PaintNext();
      PaintKeys();
    }
  }
  for (int i = 0; i < rows_; ++i) {
    // A rank is a position among all candidates; i is a row on view. With top at 100, row 3 shows
    // candidate 103.
    const uint64_t rank = list_.top + static_cast<uint64_t>(i);
    if (i >= on_screen) {
      PaintBelowRow(i, rank);
      continue;
    }
    const int row = kListRow + i;
    BlankRow(screen_, row);
    if (rank >= list_.count) continue;
    const bool selected = rank == list_.selected;
    const uint32_t adr = hunt_.AddressAt(rank);
    // Held as a string so that it compares byte for byte with now_bytes_[i], whatever the scan's
    // type is.
    const std::string previous(reinterpret_cast<const char*>(hunt_.PreviousBytesAt(rank)),
                               static_cast<size_t>(hunt_.scan_type().Size()));
    // The cached value belongs to the row, not to the candidate. After scrolling, the same row
    // stands for another address, and the address test leaves its value blank until Refresh has
    // read it. When just the selection moves, the addresses still match and the values stay on
    // view.
    const bool fresh = now_ok_[i] && now_adr_[i] == adr;
    const int bg = selected ? kLightGrey : kBlue;
    const int fg = selected ? kBlack : kLightGrey;
    screen_.textbackground(bg);
    screen_.textcolor(fg);
    // The columns fill the row exactly: 13 characters here, then 25, 23 and 15, together 76. The
    // heading's text and PaintBelowRow use the same widths, so a change to one must be made to
    // all.
    screen_.cprintf("%c $%08x  ", selected ? 0x10 : ' ', adr);
    // The value now stands out where it differs from the last scan's.
    screen_.textcolor(fresh && now_bytes_[i] != previous ? (selected ? kRed : kYellow) : fg);
    const uchar* now = reinterpret_cast<const uchar*>(now_bytes_[i].data());
    // Cuts at 24 characters but pads to 25, so a blank remains before the next column however long
    // the value is.
    screen_.cprintf("%-25.24s", fresh ? Shown(now, true).c_str() : "");
    screen_.textcolor(fg);
    screen_.cprintf("%-23.22s", Shown(hunt_.PreviousBytesAt(rank), true).c_str());
    screen_.cprintf("%-15.15s", Shown(hunt_.FirstBytesAt(rank), false).c_str());
  }
  // The loop can end on the selected row, whose colours would otherwise carry over into the text
  // below.
  screen_.textbackground(kBlue);
  screen_.textcolor(kLightGrey);
  if (!hunt_.active() || hunt_.count() == 0) {
    screen_.gotoxy(kLeft + 2, kListRow + 1);
    screen_.cputs(hunt_.active() ? "No candidate is left: z undoes the last scan, f starts afresh."
                                 : "No hunt yet.");
  }
  // The cursor rests on the chosen row's mark (on the screen's rows only).
  const int at = static_cast<int>(list_.selected - list_.top);
  // When the selected row lies below the console the cursor cannot follow it and rests on the
  // first list row.
  screen_.gotoxy(kLeft, kListRow + (at < on_screen ? at : 0));
}

// Row i of the list below the screen (i >= kListRows), as the rows above are
// painted, through cells: the console's cursor cannot go there.
void HuntScreen::PaintBelowRow(int i, uint64_t rank) {
  // Rows are counted from where the console's part of the list ends: the first i past it lands on
  // kBelowRow.
  Cell* cells = screen_.Span(kLeft, kBelowRow + (i - ScreenListRows(screen_.rows())), kWidth);
  for (int x = 0; x < kWidth; ++x) cells[x] = Cell{' ', kLightGrey, kBlue};
  if (rank >= list_.count) return;
  const bool selected = rank == list_.selected;
  const uint32_t adr = hunt_.AddressAt(rank);
  const std::string previous(reinterpret_cast<const char*>(hunt_.PreviousBytesAt(rank)),
                             static_cast<size_t>(hunt_.scan_type().Size()));
  const bool fresh = now_ok_[i] && now_adr_[i] == adr;
  const uint8_t bg = selected ? kLightGrey : kBlue;
  const uint8_t fg = selected ? kBlack : kLightGrey;
  // The same rule as in PaintList: yellow for a value that differs from the last scan's, red when
  // the row is selected and its background light.
  const uint8_t now_fg = fresh && now_bytes_[i] != previous ? uint8_t{selected ? kRed : kYellow} : fg;
  char head[16];
  std::snprintf(head, sizeof head, "%c $%08x  ", selected ? 0x10 : ' ', adr);
  char now[32], was[32], first[24];
  const uchar* now_bytes = reinterpret_cast<const uchar*>(now_bytes_[i].data());
  std::snprintf(now, sizeof now, "%-25.24s", fresh ? Shown(now_bytes, true).c_str() : "");
  std::snprintf(was, sizeof was, "%-23.22s", Shown(hunt_.PreviousBytesAt(rank), true).c_str());
  std::snprintf(first, sizeof first, "%-15.15s", Shown(hunt_.FirstBytesAt(rank), false).c_str());
  // The four pieces are laid end to end, each in its own colour. x is checked against kWidth
  // because the span holds no more cells than that.
  int x = 0;
  for (const auto& [text, colour] :
       {std::pair<const char*, uint8_t>{head, fg}, {now, now_fg}, {was, fg}, {first, fg}}) {
    for (const char* p = text; *p != '\0' && x < kWidth; ++p) cells[x++] = Cell{static_cast<uint8_t>(*p), colour, bg};
  }
}

void HuntScreen::PaintKeys() {
  const int first = KeysRowFor(screen_.rows());
  for (int r = 0; r < kKeysRows; ++r) BlankRow(screen_, first + r);
  int row = first, col = kLeft;
  for (const Key& k : Keys()) {
    if (k.label == nullptr) continue;
    const int len = static_cast<int>(std::strlen(k.label));
    // A label moves to the next row when it would pass column 78. Twelve characters fit from
    // column 67 (67 + 12 = 79) but not from column 68. The first label of a row is exempt, so a
    // very long one does not leave a row empty.
    if (col != kLeft && col + len > kLeft + kWidth) {
      ++row;
      col = kLeft;
    }
    // Labels that find no room in kKeysRows rows are dropped, so lengthening an early label can
    // push the last ones off the strip.
    if (row >= first + kKeysRows) break;
    Pen pen(screen_, col, row);
    screen_.textcolor(kWhite);
    pen.Ch(static_cast<uint8_t>(k.label[0]));
    screen_.textcolor(kLightGrey);
    pen.Put(k.label + 1);
    col += len + 2;
  }
}

// Scans.

bool HuntScreen::Progress(uint64_t done, uint64_t total) {
  const uint64_t now = keyboard_.clock().NowMicros();
  // Measured from scan_started_us_, which Scan, Snapshot and ReadRam set before they pass this
  // function on as a callback. A new caller must do the same, or the time left is worked out from
  // an older start.
  const uint64_t elapsed = now - scan_started_us_;
  const int row = ProgressRowFor(screen_.rows());
  BlankRow(screen_, row);
  char left[24] = "";
  // Before the first byte there is no speed to reckon with, and at the end nothing is left, so in
  // both cases the text stays empty.
  if (done > 0 && done < total) {
    std::snprintf(left, sizeof left, "%llu s left",
                  static_cast<unsigned long long>(SecondsLeft(elapsed, done, total)));
  }
  screen_.textcolor(kWhite);
  Pen pen(screen_, kLeft, row);
  pen.Put("Scanning ");
  if (row <= kScreenRows) {
    // Drawn at the cursor, which "Scanning " has just moved. The Pen goes on from wherever the bar
    // leaves it, since on console rows it keeps no column of its own.
    PutProgressBar(screen_, 24, done, total);
  } else {
    // Half done gives 12 full cells of 24. A total of 0 counts as complete, which also avoids a
    // division by zero.
    const int full = total == 0 ? 24 : static_cast<int>(done * 24 / total);
    for (int i = 0; i < 24; ++i) pen.Ch(i < full ? 0xDB : 0xB0);
  }
  // The total is rounded up, so a range of 100 bytes shows as 1 KiB and not as 0.
  pen.Printf(" %llu of %llu KiB  %s", static_cast<unsigned long long>(done / 1024),
             static_cast<unsigned long long>((total + 1023) / 1024), left);
  screen_.textcolor(kLightGrey);
  Pen(screen_, kLeft + kWidth - 11, row).Put("ESC cancels");
  return GoOnUnlessEscape(keyboard_);
}

// `bytes` must hold as many bytes as the hunt's scan type takes. The hex form exists for numbers
// alone; for other kinds with_hex has no effect.
std::string HuntScreen::Shown(const uchar* bytes, bool with_hex) const {
  const ScanType& t = hunt_.scan_type();
  if (t.kind != ScanKind::kNumber) return FormatScanValue(t, bytes);
  const int64_t v = DecodeNumber(bytes, t.number.storage);
  return with_hex ? FormatNumberCell(t.number, v) : FormatNumber(t.number, v);
}

void HuntScreen::Scan(bool first, const ScanType& type, const HuntFilter& filter) {
  // The address is taken before the scan, because afterwards the same rank can stand for another
  // candidate.
  const uint32_t was_at = list_.count > 0 ? hunt_.AddressAt(list_.selected) : 0;
  scan_started_us_ = keyboard_.clock().NowMicros();
  auto progress = [this](uint64_t done, uint64_t total) { return Progress(done, total); };
  LinkSource source(link_);
  std::string text;
  ScanStop stop;
  const bool done = first ? ScanFirst(hunt_, source, type, filter, progress, &text, &stop)
                          : ScanNext(hunt_, source, filter, progress, &text, &stop);
  if (done) {
    text = "hunt: " + text;
    list_.count = hunt_.count();
    // A next scan keeps the choice where it was, or on the next one left.
    list_.Select(first ? 0 : hunt_.RankOf(was_at));
    // The address test in PaintList is not enough here: a first scan can find the same address
    // with another type, and a cached single byte would then be decoded as a wider number.
    for (bool& ok : now_ok_) ok = false;
    next_refresh_us_ = 0;
  }
  // Done after a failed or cancelled scan too, as the progress line has to go. In that case the
  // selection and the cached values stay, and `text` holds what the scan reported.
  Paint();
  ShowMessage(screen_, text);
}

void HuntScreen::FirstScan(const Key&) {
  // The first six entries are turned into a HuntType by their position, so they must stand in that
  // enum's order. The last two are handled apart.
  static constexpr const char* kTypes[] = {"u8", "s8", "u16", "s16", "u32", "s32", "fxs4.12", "other"};
  // The position becomes the HuntOp by a cast, so this order is tied to that enum as well.
  static constexpr const char* kOps[] = {"unknown", "=", "!=", "<", ">", "between"};
  int type = type_index_;
  int op = 0;
  bool go = Choose("First scan: the type", kTypes, &type);
  ScanType scan = ScanType::Number(HuntType::kU8);
  std::string error;
  if (go && type < 6) {
    scan = ScanType::Number(static_cast<HuntType>(type));
  } else if (go && type == 6) {
    ParseScanType({"fxs4.12"}, &scan, &error);
  } else if (go) {
    // Any type the command mode takes, as its words.
    for (;;) {
      // other_type_ is replaced once a text has parsed, so the field opens with the last type that
      // was accepted.
      std::string text = other_type_;
      go = AskText("First scan: the type", "fxs20.12, fx16.16, bytes 12??34, text HP, group u16:3 +4 u8:*", &text);
      if (!go) break;
      std::vector<std::string> words;
      for (size_t i = 0; i < text.size();) {
        // Splits at blanks and skips empty words. For "u16:3  +4" with two blanks, the first word
        // ends at 5, the search from 6 stops at 6 and adds nothing, and the search from 7 runs to
        // the end and gives "+4".
        const size_t j = std::min(text.find(' ', i), text.size());
        if (j > i) words.push_back(text.substr(i, j - i));
        i = j + 1;
      }
      if (ParseScanType(words, &scan, &error)) {
        other_type_ = text;
        break;
      }
      ShowMessage(screen_, error);
    }
  }
  HuntFilter f;
  if (go) {
    // Kept once the type is settled, even if a later dialog is cancelled, so the next first scan
    // starts on it.
    type_index_ = type;
    // Other kinds carry what to look for in the type itself, so neither operation nor value is
    // asked and the filter keeps its defaults.
    if (scan.kind == ScanKind::kNumber) {
      go = Choose("First scan: look for", kOps, &op);
      f.op = static_cast<HuntOp>(op);
      if (go) go = AskValues("First scan", scan.number, f.op, &f);
    }
  }
  // Takes the dialogs off the screen before the scan starts drawing its progress, and equally when
  // one of them was cancelled.
  Paint();
  if (go) Scan(true, scan, f);
}

void HuntScreen::NextScan(const Key& key) {
  if (!hunt_.active()) {
    ShowMessage(screen_, "no hunt yet: f starts one");
    return;
  }
  if (!ScanOpAllowed(hunt_.scan_type(), key.op, false)) {
    ShowMessage(screen_, "not for " + ScanTypeName(hunt_.scan_type()) + ": = c u");
    return;
  }
  std::string error;
  // than_ may name something this hunt cannot compare with. It then falls back to empty, which
  // stands for the last scan.
  if (!hunt_.CheckThan(than_, &error)) than_.clear();
  HuntFilter f;
  f.op = key.op;
  f.than = than_;
  const bool number = hunt_.scan_type().kind == ScanKind::kNumber;
  const bool go = !number || AskValues("Next scan", hunt_.scan_type().number, key.op, &f);
  // "changed" and its like take no value and open no box, so there is nothing to paint over.
  if (number && HuntOpValues(key.op) > 0) Paint();
  if (go) Scan(false, hunt_.scan_type(), f);
}

void HuntScreen::UndoScan(const Key&) {
  // Undoing may go back past the first scan. The hunt is then no longer active, which is why the
  // message below has two forms.
  if (!hunt_.Undo()) {
    ShowMessage(screen_, "no scan to undo");
    return;
  }
  for (bool& ok : now_ok_) ok = false;
  next_refresh_us_ = 0;
  Paint();
  char text[40];
  if (hunt_.active()) {
    std::snprintf(text, sizeof text, "undone: %llu %s",
                  static_cast<unsigned long long>(hunt_.count()),
                  hunt_.count() == 1 ? "candidate" : "candidates");
  } else {
    std::snprintf(text, sizeof text, "undone: no hunt");
  }
  ShowMessage(screen_, text);
}

void HuntScreen::RangeDialog(const Key&) {
  screen_.textcolor(kLightGrey);
  screen_.textbackground(kBlue);
  createwindow(screen_, kBoxX, kBoxY, kBoxW, 4);
  screen_.gotoxy(kBoxX + 2, kBoxY + 1);
  screen_.cputs("Range of the next first scan (hex, end included):");
  // Both values live outside the loop, so a refused range comes back in the fields to be
  // corrected.
  uint32_t start = hunt_.next_start(), end = hunt_.next_end();
  for (;;) {
    screen_.textbackground(kBlue);
    screen_.gotoxy(kBoxX + 2, kBoxY + 2);
    screen_.cputs("$");
    screen_.textbackground(kBlack);
    screen_.cprintf("%08x", start);
    screen_.textbackground(kBlue);
    screen_.cputs(" - $");
    screen_.textbackground(kBlack);
    screen_.cprintf("%08x", end);
    screen_.gotoxy(kBoxX + 3, kBoxY + 2);
    // Addresses pass through a signed type and back without loss: $80100000 becomes negative on
    // the way in and is the same address after the cast.
    const int32_t s = GetHexValue(screen_, keyboard_, static_cast<int32_t>(start));
    // Cancelling either field leaves the hunt's range as it was, since SetRange is not called
    // before both are known.
    if (s == kCancelValue) break;
    start = static_cast<uint32_t>(s);
    // The start's eight digits begin at kBoxX + 3 and " - $" takes four more columns, so the end's
    // digits begin at 3 + 8 + 4 = 15.
    screen_.gotoxy(kBoxX + 15, kBoxY + 2);
    const int32_t e = GetHexValue(screen_, keyboard_, static_cast<int32_t>(end));
    if (e == kCancelValue) break;
    end = static_cast<uint32_t>(e);
    std::string error;
    if (hunt_.SetRange(start, end, &error)) {
      Paint();
      ShowMessage(screen_, "range set for the next first scan");
      return;
    }
    ShowMessage(screen_, error);
  }
  Paint();
}

void HuntScreen::CycleAlign(const Key&) {
  const uint32_t a = hunt_.next_align();
  // Goes round natural (0), 1, 2, 4 and back to natural.
  const uint32_t next = a == 0 ? 1 : a == 1 ? 2 : a == 2 ? 4 : 0;
  std::string unused;
  hunt_.SetAlign(next, &unused);
  // The list is not repainted: the alignment applies to the next first scan, not to the candidates
  // on view. PaintHeader also redraws the line that names it.
  PaintHeader();
  ShowMessage(screen_, "next first scan: align " + AlignText(next));
}

void HuntScreen::Map(const Key&) {
  if (!hunt_.active()) {
    ShowMessage(screen_, "no hunt yet: f starts one");
    return;
  }
  const uint32_t near = list_.count > 0 ? hunt_.AddressAt(list_.selected) : hunt_.start();
  for (int row = kTitleRow; row < kTitleRow + 20; ++row) BlankRow(screen_, row);
  uint32_t adr = 0;
  // The address from the map need not be a candidate: for a cell that holds none it is the cell's
  // start. Either way this screen closes and Run returns it.
  if (RunHuntMap(screen_, keyboard_, work_, hunt_, near, &adr)) {
    chosen_adr_ = adr;
    chosen_ = closed_ = true;
    return;
  }
  Paint();
}

void HuntScreen::MoveInList(const Key& key) {
  list_.Move(key.code);
  PaintList();
  // Rows scrolled into view have no value yet, so the read is made due at once instead of at the
  // end of the current interval.
  next_refresh_us_ = 0;
}

void HuntScreen::GoTo(const Key&) {
  if (list_.count == 0) {
    ShowMessage(screen_, "no candidate to go to");
    return;
  }
  chosen_adr_ = hunt_.AddressAt(list_.selected);
  // closed_ ends the loop in Run, and chosen_ makes it report the address. Back sets closed_
  // alone.
  chosen_ = closed_ = true;
}

void HuntScreen::Back(const Key&) { closed_ = true; }

void HuntScreen::Watch(const Key&) {
  if (list_.count == 0 || !watch_) {
    ShowMessage(screen_, "no candidate to watch");
    return;
  }
  ShowMessage(screen_, watch_(hunt_.AddressAt(list_.selected), hunt_.type()));
}

// Snapshots, comparisons, triage, pointers, sessions.

void HuntScreen::Snapshot(const Key&) {
  // Offers the next number: with two snapshots held, "snap3".
  std::string name = "snap" + std::to_string(hunt_.snapshots().size() + 1);
  std::string error;
  bool go = AskText("Snapshot of the range, named", "letters, digits, _ - .   ESC: cancel", &name);
  // A refused name stays in `name`, so the field opens with it again and can be corrected. ESC or
  // an empty name ends the loop.
  while (go && !Hunt::CheckSnapshotName(name, &error)) {
    ShowMessage(screen_, error);
    go = AskText("Snapshot of the range, named", "letters, digits, _ - .   ESC: cancel", &name);
  }
  Paint();
  if (!go) return;
  scan_started_us_ = keyboard_.clock().NowMicros();
  LinkSource source(link_);
  const ReadOutcome r =
      hunt_.Snap(source, name, [this](uint64_t done, uint64_t total) { return Progress(done, total); });
  // Replaces the progress line whatever the outcome. On success it is drawn again below, because
  // than_ has changed by then.
  PaintNext();
  if (r == ReadOutcome::kFinished) {
    than_ = name;  // the next scans compare with it, until v says otherwise
    PaintNext();
    ShowMessage(screen_, "snapshot " + name + " taken; next scans vs it");
  } else {
    ShowMessage(screen_, r == ReadOutcome::kCancelled ? "snapshot cancelled" : "wrong answer: no snapshot");
  }
}

void HuntScreen::CycleThan(const Key&) {
  // last -> first -> each snapshot -> last.
  std::vector<std::string> choices = {"", kThanFirst};
  for (const HuntSnapshot& snap : hunt_.snapshots()) choices.push_back(snap.name);
  // If than_ matches none of the choices, the walk starts from the last scan.
  size_t at = 0;
  for (size_t i = 0; i < choices.size(); ++i) {
    if (choices[i] == than_) at = i;
  }
  std::string error;
  // Choices the hunt refuses are passed over. The steps cover the whole list, and the empty choice
  // is accepted without a check, so one is found at the latest there. With snapshots a and b the
  // round is last, first, a, b, last.
  for (size_t step = 1; step <= choices.size(); ++step) {
    const std::string& next = choices[(at + step) % choices.size()];
    if (next.empty() || !hunt_.active() || hunt_.CheckThan(next, &error)) {
      than_ = next;
      break;
    }
  }
  PaintNext();
  ShowMessage(screen_, than_.empty() ? std::string("next scans vs the last scan") : "next scans vs " + ShownText(than_));
}

void HuntScreen::TriageOn(const Key&) {
  if (list_.count == 0) {
    ShowMessage(screen_, "no candidate to try");
    return;
  }
  if (hunt_.scan_type().kind != ScanKind::kNumber) {
    ShowMessage(screen_, "triage writes numbers, not " + ScanTypeName(hunt_.scan_type()));
    return;
  }
  const NumberType type = hunt_.scan_type().number;
  int64_t base = 0;
  const bool go = AskValue("Triage: the first value", type, false, &base);
  Paint();
  if (!go) return;
  std::vector<uint32_t> at;
  // Starts at the top row on view, not at the selected one, and takes at most kMaxSlots
  // candidates. Scrolling first is how the user picks which ones are written.
  for (uint64_t r = list_.top; r < list_.count && at.size() < Triage::kMaxSlots; ++r) at.push_back(hunt_.AddressAt(r));
  std::string error;
  if (!side_->triage.Start(link_, at, type, base, &error)) {
    ShowMessage(screen_, error);
    return;
  }
  // The values in memory have just changed, so the Now column is read again without delay.
  next_refresh_us_ = 0;
  ShowMessage(screen_, "triage: " + std::to_string(at.size()) + " written from " + FormatNumber(type, base) +
                           "; y puts back");
}

void HuntScreen::TriageUndo(const Key&) {
  std::string error;
  // Counted before the undo, so the message does not depend on what Undo leaves in the slots.
  const size_t n = side_->triage.slots().size();
  if (!side_->triage.Undo(link_, &error)) {
    ShowMessage(screen_, error);
    return;
  }
  next_refresh_us_ = 0;
  ShowMessage(screen_, "triage: " + std::to_string(n) + " put back");
}

// On false the reason is already in the message area, so the caller just returns.
bool HuntScreen::ReadRam(ImageSource* out) {
  scan_started_us_ = keyboard_.clock().NowMicros();
  LinkSource source(link_);
  const ReadOutcome r = ReadRamImage(source, out, [this](uint64_t done, uint64_t total) { return Progress(done, total); });
  PaintNext();
  if (r != ReadOutcome::kFinished) {
    ShowMessage(screen_, r == ReadOutcome::kCancelled ? "pointer scan cancelled" : "wrong answer: no pointer scan");
  }
  return r == ReadOutcome::kFinished;
}

void HuntScreen::CodeUsingIt(const Key&) {
  if (list_.count == 0) {
    ShowMessage(screen_, "no candidate to look for");
    return;
  }
  CodeSession code(side_->session);
  RunXrefScreen(link_, screen_, keyboard_, code, work_, hunt_.AddressAt(list_.selected));
  Paint();
}

void HuntScreen::Pointers(const Key&) {
  if (list_.count == 0) {
    ShowMessage(screen_, "no candidate to follow");
    return;
  }
  const uint32_t target = hunt_.AddressAt(list_.selected);
  static constexpr const char* kWays[] = {"new scan", "keep those leading here"};
  int way = 0;
  // Filtering makes sense when an earlier scan left chains, and it is then the choice offered
  // first. Otherwise nothing is asked and the scan is a new one.
  if (side_->chains_found && !side_->chains.empty()) {
    way = 1;
    if (!Choose("Pointer chains: find them afresh, or keep the last scan's", kWays, &way)) {
      Paint();
      return;
    }
  }
  // The box must be gone before ReadRam draws its progress.
  Paint();
  ImageSource ram;
  if (!ReadRam(&ram)) return;
  bool truncated = false;
  // The chains are not returned but read from side_->chains below. With way == 1 the earlier
  // chains are narrowed down to those that reach `target` in the image just read.
  side_->session.ScanPointers(ram, target, way == 1, {}, &truncated);
  // The chains in a box over the list, shortest first.
  screen_.textcolor(kLightGrey);
  screen_.textbackground(kBlue);
  createwindow(screen_, kBoxX - 4, kBoxY - 2, kBoxW + 8, 12);
  screen_.gotoxy(kBoxX - 2, kBoxY - 1);
  screen_.cprintf("%zu chains to $%08x%s", side_->chains.size(), target, truncated ? " (the first 100000)" : "");
  // At most eight chains are listed, while the title gives the full number. They fill rows kBoxY
  // to kBoxY + 7, and the hint takes the row after.
  for (size_t i = 0; i < side_->chains.size() && i < 8; ++i) {
    screen_.gotoxy(kBoxX - 2, kBoxY + static_cast<int>(i));
    screen_.cprintf("%.66s", FormatChain(side_->chains[i]).c_str());
  }
  screen_.gotoxy(kBoxX - 2, kBoxY + 8);
  screen_.cputs("p again after a new level keeps those that lead; w watches the first");
  // Whatever key closes the box is used up here and does not reach HandleKey, so 'p' has to be
  // pressed once more to scan again.
  const KeyCode k = WaitForScreenKey(keyboard_, work_);
  Paint();
  // w: the first chain on the watch list, followed afresh at every read.
  if (k == 'w' && !side_->chains.empty() && side_->take_watches && hunt_.scan_type().kind == ScanKind::kNumber) {
    WatchEntry e;
    e.address = target;
    e.type = hunt_.type();
    e.chain = side_->chains[0];
    side_->take_watches({e});
    ShowMessage(screen_, "watching " + FormatChain(e.chain));
    return;
  }
  ShowMessage(screen_, std::to_string(side_->chains.size()) + " chains" + (way == 1 ? " still lead there" : ""));
}

namespace {

// The name the session keys offer: the program's own, kept in the data
// folder; a name typed in its place is the current folder's.
constexpr char kOfferedSession[] = "hunt.session";
constexpr char kSessionHint[] = "Enter: data folder; a name: here   ESC: cancel";

}  // namespace

std::string HuntScreen::SessionFileFor(const std::string& name) const {
  // The name alone decides: leaving the offered one goes to the program's own file, and typing the
  // same name by hand has the same effect.
  return name == kOfferedSession ? side_->session.OwnFile(name) : side_->session.SessionFile(name);
}

void HuntScreen::SaveSessionKey(const Key&) {
  std::string name = kOfferedSession;
  const bool go = AskText("Save the hunt as", kSessionHint, &name);
  Paint();
  if (!go) return;
  const std::string path = SessionFileFor(name);
  std::string error;
  // Without a `watches` callback the session is saved with an empty watch list.
  if (!side_->session.SaveHuntSession(hunt_, path, 8, side_->watches ? side_->watches() : std::vector<WatchEntry>{},
                                      &error)) {
    ShowMessage(screen_, error);
    return;
  }
  ShowMessage(screen_, "saved " + name);
}

void HuntScreen::LoadSessionKey(const Key&) {
  std::string name = kOfferedSession;
  bool go = AskText("Load the hunt from", kSessionHint, &name);
  Paint();
  if (!go) return;
  const std::string path = SessionFileFor(name);
  std::string error, made_on;
  // Asks for the link the session was made on first, so that hunt_ is still untouched if the user
  // declines below.
  if (!side_->session.HuntSessionLink(path, &made_on, &error)) {
    ShowMessage(screen_, error);
    return;
  }
  if (!side_->session.SameLink(made_on)) {
    static constexpr const char* kAnswers[] = {"no", "load it"};
    // Starts on "no", so pressing Enter straight away does not load a session from another link.
    int answer = 0;
    // Both names are cut to 20 characters: 8 + 20 + 10 + 20 = 58, which fits the box of 64 unless
    // ShownText lengthens the first.
    const std::string title = "Made on " + ShownText(made_on.substr(0, 20)) + ", this is " + side_->link_name.substr(0, 20);
    go = Choose(title.c_str(), kAnswers, &answer) && answer == 1;
    Paint();
    if (!go) return;
  }
  std::vector<WatchEntry> watches;
  size_t patches = 0;
  if (!side_->session.LoadHuntSession(path, &hunt_, &watches, &error, &patches)) {
    ShowMessage(screen_, error);
    return;
  }
  if (side_->take_watches) side_->take_watches(watches);
  // The name may belong to a snapshot of the hunt just replaced, so comparisons go back to the
  // last scan.
  than_.clear();
  for (bool& ok : now_ok_) ok = false;
  list_.Select(0);
  next_refresh_us_ = 0;
  Paint();
  ShowMessage(screen_, "loaded: " + CandidatesText(hunt_.count()) +
                          (patches == 0   ? ""
                           : patches == 1 ? ", 1 patch added"
                                          : ", " + std::to_string(patches) + " patches added"));
}

// Reading the values on view.

void HuntScreen::Refresh() {
  if (!hunt_.active() || hunt_.count() == 0) return;
  list_.count = hunt_.count();
  list_.Clamp();
  // The clamp before this keeps top within the count, so the subtraction cannot wrap. With 3
  // candidates from top to the end, 3 are read however many rows there are.
  const uint64_t shown = std::min<uint64_t>(static_cast<uint64_t>(rows_), list_.count - list_.top);
  LinkSource source(link_);
  const size_t size = static_cast<size_t>(hunt_.scan_type().Size());
  const ReadOutcome r = hunt_.ReadNowBytes(source, list_.top, shown, [&](uint64_t k, uint32_t adr,
                                                                          const uchar* now) {
    // The callback gets the candidate's rank, and the cache is by row, so top is taken off. The
    // address is stored with the bytes because PaintList checks it before showing them.
    const auto i = static_cast<size_t>(k - list_.top);
    now_adr_[i] = adr;
    now_bytes_[i].assign(reinterpret_cast<const char*>(now), size);
  });
  if (r != ReadOutcome::kFinished) return;  // the values stay as they were
  // Rows past the last candidate are marked as holding nothing, so what they held earlier is not
  // shown.
  for (int i = 0; i < rows_; ++i) now_ok_[i] = static_cast<uint64_t>(i) < shown;
  PaintList();
}

// Dialogs.

bool HuntScreen::Choose(const char* title, std::span<const char* const> names, int* index) {
  // *index is both the starting choice and the result, and the arrows change it at once. After a
  // false return it may differ from what was passed in, so callers must not use it then. The
  // arrows stop at both ends.
  screen_.textcolor(kLightGrey);
  screen_.textbackground(kBlue);
  createwindow(screen_, kBoxX, kBoxY, kBoxW, 5);
  screen_.gotoxy(kBoxX + 2, kBoxY + 1);
  screen_.cputs(title);
  screen_.gotoxy(kBoxX + 2, kBoxY + 3);
  screen_.cputs("Left/Right: choose   Enter: take   ESC: cancel");
  const int n = static_cast<int>(names.size());
  for (;;) {
    screen_.gotoxy(kBoxX + 2, kBoxY + 2);
    for (int i = 0; i < n; ++i) {
      screen_.textbackground(i == *index ? kLightGrey : kBlue);
      screen_.textcolor(i == *index ? kBlack : kLightGrey);
      screen_.cprintf(" %s ", names[i]);
      screen_.textbackground(kBlue);
      screen_.putch(' ');
    }
    screen_.textcolor(kLightGrey);
    const KeyCode k = WaitForScreenKey(keyboard_, work_);
    if (k == key::kLeft && *index > 0) --*index;
    if (k == key::kRight && *index < n - 1) ++*index;
    if (k == key::kEnter) return true;
    if (k == key::kEsc) return false;
  }
}

bool HuntScreen::AskValue(const char* title, const NumberType& type, bool difference, int64_t* out) {
  screen_.textcolor(kLightGrey);
  screen_.textbackground(kBlue);
  createwindow(screen_, kBoxX, kBoxY, kBoxW, kBoxH);
  screen_.gotoxy(kBoxX + 2, kBoxY + 1);
  const std::string name = NumberTypeName(type);
  screen_.cprintf("%s (%s): ", title, name.c_str());
  screen_.gotoxy(kBoxX + 2, kBoxY + 4);
  screen_.cputs(type.frac_bits == 0 ? "decimal, or hex with $ or 0x   ESC: cancel"
                                    : "a decimal, as -1.25            ESC: cancel");
  constexpr int kField = 16;
  for (;;) {
    // The text starts at kBoxX + 2, and " (" and "): " around the type's name add 2 and 3, which
    // makes the 7.
    const int x = kBoxX + 7 + static_cast<int>(std::strlen(title)) + static_cast<int>(name.size());
    screen_.textbackground(kBlack);
    screen_.gotoxy(x, kBoxY + 1);
    screen_.cprintf("%*s", kField, "");
    screen_.gotoxy(x, kBoxY + 1);
    uchar text[kField + 1] = {};
    GetString(screen_, keyboard_, text, kField, 1);
    screen_.textbackground(kBlue);
    // An empty field counts as cancelling, the same as ESC, so there is no way to accept "no
    // value".
    if (text[0] == 0) return false;
    std::string error;
    if (ParseNumber(reinterpret_cast<const char*>(text), type, difference, out, &error)) return true;
    // Refused: the box stays, with the reason in it and in the message area.
    screen_.gotoxy(kBoxX + 2, kBoxY + 3);
    screen_.textcolor(kYellow);
    screen_.cprintf("%-60.60s", error.c_str());
    screen_.textcolor(kLightGrey);
    ShowMessage(screen_, error);
  }
}

bool HuntScreen::AskText(const char* title, const char* hint, std::string* out) {
  screen_.textcolor(kLightGrey);
  screen_.textbackground(kBlue);
  createwindow(screen_, kBoxX, kBoxY, kBoxW, kBoxH);
  screen_.gotoxy(kBoxX + 2, kBoxY + 1);
  screen_.cprintf("%.60s:", title);
  screen_.gotoxy(kBoxX + 2, kBoxY + 4);
  screen_.cprintf("%.60s", hint);
  // Edited as a copy, so *out keeps its old text when the user cancels or empties the field.
  std::string text = *out;
  if (!EditLine(screen_, keyboard_, work_, kBoxX + 2, kBoxY + 2, kBoxW - 4, 200, &text) || text.empty()) {
    return false;
  }
  *out = text;
  return true;
}

// Returns false when a value was cancelled. f->a may already be set by then, so the caller has to
// drop the whole filter.
bool HuntScreen::AskValues(const char* what, const NumberType& type, HuntOp op, HuntFilter* f) {
  const bool difference = op == HuntOp::kIncreasedBy || op == HuntOp::kDecreasedBy;
  std::string title = std::string(what) + ", " + HuntOpName(op);
  switch (HuntOpValues(op)) {
    case 0:
      return true;
    case 1:
      return AskValue((title + (difference ? " N" : " V")).c_str(), type, difference, &f->a);
    default:
      // The && skips the question for B when A was cancelled. The titles read "Next scan, between
      // A" and then the same with B.
      return AskValue((title + " A").c_str(), type, false, &f->a) &&
             AskValue((title + " B").c_str(), type, false, &f->b);
  }
}

}  // namespace memkite
