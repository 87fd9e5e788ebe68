// SPDX-License-Identifier: MIT
#include "view/hunt_screen.h"

#include <cstdio>
#include <cstring>

#include "input/keys.h"
#include "tools/range_reader.h"
#include "view/below_box.h"
#include "view/hunt_map.h"
#include "view/message_area.h"
#include "view/progress_bar.h"

namespace memkite {
namespace {

constexpr int kLeft = 3, kWidth = 76;
// Dialog boxes over the list.
constexpr int kBoxX = 9, kBoxY = 9, kBoxW = 64, kBoxH = 6;

void BlankRow(Screen& screen, int row) {
  screen.textcolor(kLightGrey);
  screen.textbackground(kBlue);
  screen.gotoxy(kLeft, row);
  screen.cprintf("%*s", kWidth, "");
  screen.gotoxy(kLeft, row);
}

// "1270 ($000004f6)": the value and its bytes as the console holds them.
std::string FormatValue(HuntType type, int64_t v) {
  const int digits = 2 * TypeSize(type);
  const uint64_t mask = digits == 8 ? 0xFFFFFFFFull : (1ull << (4 * digits)) - 1;
  char text[48];
  std::snprintf(text, sizeof text, "%lld ($%0*llx)", static_cast<long long>(v), digits,
                static_cast<unsigned long long>(static_cast<uint64_t>(v) & mask));
  return text;
}

std::string FilterText(HuntType type, const HuntFilter& f) {
  std::string s = HuntOpName(f.op);
  const int n = HuntOpValues(f.op);
  const bool raw = f.op == HuntOp::kIncreasedBy || f.op == HuntOp::kDecreasedBy;
  for (int i = 0; i < n; ++i) {
    const int64_t v = i == 0 ? f.a : f.b;
    s += " ";
    s += raw ? std::to_string(v) : FormatValue(type, v).substr(0, FormatValue(type, v).find(' '));
  }
  return s;
}

std::string AlignText(uint32_t align) { return align == 0 ? "natural" : std::to_string(align); }

}  // namespace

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
  };
  return kKeys;
}

HuntScreen::HuntScreen(Link& link, Screen& screen, Keyboard& keyboard, Hunt& hunt, BackgroundWork* work)
    : link_(link), screen_(screen), keyboard_(keyboard), hunt_(hunt), work_(work) {
  rows_ = ListRows(screen_.rows());
  list_.visible = rows_;
  list_.count = hunt_.active() ? hunt_.count() : 0;
  if (hunt_.active()) type_choice_ = hunt_.type();
  list_.Clamp();
}

bool HuntScreen::Run(uint32_t* adr) {
  Paint();
  next_refresh_us_ = 0;
  while (!closed_) {
    const bool refreshing = hunt_.active() && hunt_.count() > 0;
    if (refreshing && keyboard_.clock().NowMicros() >= next_refresh_us_ && !keyboard_.KeyWaiting()) {
      Refresh();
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
  PaintList();
}

void HuntScreen::PaintHeader() {
  BlankRow(screen_, kTitleRow);
  screen_.textcolor(kWhite);
  if (hunt_.active()) {
    screen_.cprintf("Value hunt: %s at $%08x-$%08x, align %u", TypeName(hunt_.type()),
                    hunt_.start(), hunt_.end(), hunt_.align());
    char count[32];
    std::snprintf(count, sizeof count, "%llu %s",
                  static_cast<unsigned long long>(hunt_.count()),
                  hunt_.count() == 1 ? "candidate" : "candidates");
    screen_.gotoxy(kLeft + kWidth - static_cast<int>(std::strlen(count)), kTitleRow);
    screen_.cputs(count);
  } else {
    screen_.cputs("Value hunt: none yet");
  }
  BlankRow(screen_, kInfoRow);
  if (hunt_.active()) {
    screen_.cprintf("Last scan: %s", FilterText(hunt_.type(), hunt_.last_filter()).c_str());
    screen_.gotoxy(kLeft + 44, kInfoRow);
    screen_.cprintf("Undo: %zu scan%s%s", hunt_.undo_depth(), hunt_.undo_depth() == 1 ? "" : "s",
                    hunt_.undo_trimmed() ? " (oldest dropped)" : "");
  } else {
    screen_.cputs("f starts one: a type, what to look for, a value.");
  }
  BlankRow(screen_, kHeadRow);
  screen_.textcolor(kWhite);
  screen_.cputs("  Address    Now                      At the last scan");
  PaintNext();
}

void HuntScreen::PaintNext() {
  BlankRow(screen_, kProgressRow);
  screen_.cprintf("Next first scan: $%08x-$%08x, align %s", hunt_.next_start(), hunt_.next_end(),
                  AlignText(hunt_.next_align()).c_str());
}

void HuntScreen::PaintList() {
  // The terminal's height now: a resize while the screen is open shows here.
  if (rows_ != ListRows(screen_.rows())) {
    rows_ = ListRows(screen_.rows());
    list_.visible = rows_;
    for (bool& ok : now_ok_) ok = false;
  }
  list_.count = hunt_.active() ? hunt_.count() : 0;
  list_.Clamp();
  if (rows_ > kListRows) PaintBelowBox(screen_);
  for (int i = 0; i < rows_; ++i) {
    const uint64_t rank = list_.top + static_cast<uint64_t>(i);
    if (i >= kListRows) {
      PaintBelowRow(i, rank);
      continue;
    }
    const int row = kListRow + i;
    BlankRow(screen_, row);
    if (rank >= list_.count) continue;
    const bool selected = rank == list_.selected;
    const uint32_t adr = hunt_.AddressAt(rank);
    const int64_t previous = hunt_.PreviousAt(rank);
    const bool fresh = now_ok_[i] && now_adr_[i] == adr;
    const int bg = selected ? kLightGrey : kBlue;
    const int fg = selected ? kBlack : kLightGrey;
    screen_.textbackground(bg);
    screen_.textcolor(fg);
    screen_.cprintf("%c $%08x  ", selected ? 0x10 : ' ', adr);
    // The value now stands out where it differs from the last scan's.
    screen_.textcolor(fresh && now_value_[i] != previous ? (selected ? kRed : kYellow) : fg);
    screen_.cprintf("%-25s", fresh ? FormatValue(hunt_.type(), now_value_[i]).c_str() : "");
    screen_.textcolor(fg);
    screen_.cprintf("%-38s", FormatValue(hunt_.type(), previous).c_str());
  }
  screen_.textbackground(kBlue);
  screen_.textcolor(kLightGrey);
  if (!hunt_.active() || hunt_.count() == 0) {
    screen_.gotoxy(kLeft + 2, kListRow + 1);
    screen_.cputs(hunt_.active() ? "No candidate is left: z undoes the last scan, f starts afresh."
                                 : "No hunt yet.");
  }
  // The cursor rests on the chosen row's mark (on the screen's rows only).
  const int at = static_cast<int>(list_.selected - list_.top);
  screen_.gotoxy(kLeft, kListRow + (at < kListRows ? at : 0));
}

// Row i of the list below the screen (i >= kListRows), as the rows above are
// painted, through cells: the console's cursor cannot go there.
void HuntScreen::PaintBelowRow(int i, uint64_t rank) {
  Cell* cells = screen_.Span(kLeft, kBelowRow + (i - kListRows), kWidth);
  for (int x = 0; x < kWidth; ++x) cells[x] = Cell{' ', kLightGrey, kBlue};
  if (rank >= list_.count) return;
  const bool selected = rank == list_.selected;
  const uint32_t adr = hunt_.AddressAt(rank);
  const int64_t previous = hunt_.PreviousAt(rank);
  const bool fresh = now_ok_[i] && now_adr_[i] == adr;
  const uint8_t bg = selected ? kLightGrey : kBlue;
  const uint8_t fg = selected ? kBlack : kLightGrey;
  const uint8_t now_fg = fresh && now_value_[i] != previous ? uint8_t{selected ? kRed : kYellow} : fg;
  char head[16];
  std::snprintf(head, sizeof head, "%c $%08x  ", selected ? 0x10 : ' ', adr);
  char now[32], was[48];
  std::snprintf(now, sizeof now, "%-25s", fresh ? FormatValue(hunt_.type(), now_value_[i]).c_str() : "");
  std::snprintf(was, sizeof was, "%-38s", FormatValue(hunt_.type(), previous).c_str());
  int x = 0;
  for (const auto& [text, colour] : {std::pair<const char*, uint8_t>{head, fg}, {now, now_fg}, {was, fg}}) {
    for (const char* p = text; *p != '\0' && x < kWidth; ++p) cells[x++] = Cell{static_cast<uint8_t>(*p), colour, bg};
  }
}

void HuntScreen::PaintKeys() {
  for (int r = 0; r < kKeysRows; ++r) BlankRow(screen_, kKeysRow + r);
  int row = kKeysRow, col = kLeft;
  for (const Key& k : Keys()) {
    if (k.label == nullptr) continue;
    const int len = static_cast<int>(std::strlen(k.label));
    if (col != kLeft && col + len > kLeft + kWidth) {
      ++row;
      col = kLeft;
    }
    if (row >= kKeysRow + kKeysRows) break;
    screen_.gotoxy(col, row);
    screen_.textcolor(kWhite);
    screen_.putch(static_cast<uint8_t>(k.label[0]));
    screen_.textcolor(kLightGrey);
    screen_.cputs(k.label + 1);
    col += len + 2;
  }
}

// Scans.

bool HuntScreen::Progress(uint64_t done, uint64_t total) {
  const uint64_t now = keyboard_.clock().NowMicros();
  const uint64_t elapsed = now - scan_started_us_;
  BlankRow(screen_, kProgressRow);
  char left[24] = "";
  if (done > 0 && done < total) {
    std::snprintf(left, sizeof left, "%llu s left",
                  static_cast<unsigned long long>(SecondsLeft(elapsed, done, total)));
  }
  screen_.textcolor(kWhite);
  screen_.cputs("Scanning ");
  PutProgressBar(screen_, 24, done, total);
  screen_.cprintf(" %llu of %llu KiB  %s", static_cast<unsigned long long>(done / 1024),
                  static_cast<unsigned long long>((total + 1023) / 1024), left);
  screen_.gotoxy(kLeft + kWidth - 11, kProgressRow);
  screen_.textcolor(kLightGrey);
  screen_.cputs("ESC cancels");
  return GoOnUnlessEscape(keyboard_);
}

void HuntScreen::Scan(bool first, HuntType type, const HuntFilter& filter) {
  const uint32_t was_at = list_.count > 0 ? hunt_.AddressAt(list_.selected) : 0;
  scan_started_us_ = keyboard_.clock().NowMicros();
  auto progress = [this](uint64_t done, uint64_t total) { return Progress(done, total); };
  const ReadOutcome r = first ? hunt_.First(link_, type, filter, progress)
                              : hunt_.Next(link_, filter, progress);
  char text[40];
  switch (r) {
    case ReadOutcome::kFinished:
      std::snprintf(text, sizeof text, "hunt: %llu %s",
                    static_cast<unsigned long long>(hunt_.count()),
                    hunt_.count() == 1 ? "candidate" : "candidates");
      list_.count = hunt_.count();
      // A next scan keeps the choice where it was, or on the next one left.
      list_.Select(first ? 0 : hunt_.RankOf(was_at));
      for (bool& ok : now_ok_) ok = false;
      next_refresh_us_ = 0;
      break;
    case ReadOutcome::kCancelled:
      std::snprintf(text, sizeof text, "scan cancelled, hunt as before");
      break;
    case ReadOutcome::kLinkFault:
      std::snprintf(text, sizeof text, "wrong answer: scan dropped");
      break;
  }
  Paint();
  ShowMessage(screen_, text);
}

void HuntScreen::FirstScan(const Key&) {
  static constexpr const char* kTypes[] = {"u8", "s8", "u16", "s16", "u32", "s32"};
  static constexpr const char* kOps[] = {"unknown", "=", "!=", "<", ">", "between"};
  int type = static_cast<int>(type_choice_);
  int op = 0;
  bool go = Choose("First scan: the type", kTypes, &type) &&
            Choose("First scan: look for", kOps, &op);
  HuntFilter f;
  if (go) {
    type_choice_ = static_cast<HuntType>(type);
    f.op = static_cast<HuntOp>(op);
    go = AskValues("First scan", type_choice_, f.op, &f);
  }
  Paint();
  if (go) Scan(true, type_choice_, f);
}

void HuntScreen::NextScan(const Key& key) {
  if (!hunt_.active()) {
    ShowMessage(screen_, "no hunt yet: f starts one");
    return;
  }
  HuntFilter f;
  f.op = key.op;
  const bool go = AskValues("Next scan", hunt_.type(), key.op, &f);
  if (HuntOpValues(key.op) > 0) Paint();
  if (go) Scan(false, hunt_.type(), f);
}

void HuntScreen::UndoScan(const Key&) {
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
  screen_.cputs("Range of the next first scan (end included):");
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
    const int32_t s = GetHexValue(screen_, keyboard_, static_cast<int32_t>(start));
    if (s == kCancelValue) break;
    start = static_cast<uint32_t>(s);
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
  const uint32_t next = a == 0 ? 1 : a == 1 ? 2 : a == 2 ? 4 : 0;
  std::string unused;
  hunt_.SetAlign(next, &unused);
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
  next_refresh_us_ = 0;
}

void HuntScreen::GoTo(const Key&) {
  if (list_.count == 0) {
    ShowMessage(screen_, "no candidate to go to");
    return;
  }
  chosen_adr_ = hunt_.AddressAt(list_.selected);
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

// Reading the values on view.

void HuntScreen::Refresh() {
  if (!hunt_.active() || hunt_.count() == 0) return;
  list_.count = hunt_.count();
  list_.Clamp();
  const uint64_t shown = std::min<uint64_t>(static_cast<uint64_t>(rows_), list_.count - list_.top);
  const ReadOutcome r = hunt_.ReadNow(link_, list_.top, shown, [this](uint64_t k, uint32_t adr,
                                                                       int64_t now) {
    const auto i = static_cast<size_t>(k - list_.top);
    now_adr_[i] = adr;
    now_value_[i] = now;
  });
  if (r != ReadOutcome::kFinished) return;  // the values stay as they were
  for (int i = 0; i < rows_; ++i) now_ok_[i] = static_cast<uint64_t>(i) < shown;
  PaintList();
}

// Dialogs.

bool HuntScreen::Choose(const char* title, std::span<const char* const> names, int* index) {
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

bool HuntScreen::AskValue(const char* title, HuntType type, bool difference, int64_t* out) {
  screen_.textcolor(kLightGrey);
  screen_.textbackground(kBlue);
  createwindow(screen_, kBoxX, kBoxY, kBoxW, kBoxH);
  screen_.gotoxy(kBoxX + 2, kBoxY + 1);
  screen_.cprintf("%s (%s): ", title, TypeName(type));
  screen_.gotoxy(kBoxX + 2, kBoxY + 4);
  screen_.cputs("decimal, or hex with $ or 0x   ESC: cancel");
  constexpr int kField = 16;
  for (;;) {
    const int x = kBoxX + 7 + static_cast<int>(std::strlen(title)) +
                  static_cast<int>(std::strlen(TypeName(type)));
    screen_.textbackground(kBlack);
    screen_.gotoxy(x, kBoxY + 1);
    screen_.cprintf("%*s", kField, "");
    screen_.gotoxy(x, kBoxY + 1);
    uchar text[kField + 1] = {};
    GetString(screen_, keyboard_, text, kField, 1);
    screen_.textbackground(kBlue);
    if (text[0] == 0) return false;
    std::string error;
    if (ParseHuntValue(reinterpret_cast<const char*>(text), type, difference, out, &error)) return true;
    // Refused: the box stays, with the reason in it and in the message area.
    screen_.gotoxy(kBoxX + 2, kBoxY + 3);
    screen_.textcolor(kYellow);
    screen_.cprintf("%-60.60s", error.c_str());
    screen_.textcolor(kLightGrey);
    ShowMessage(screen_, error);
  }
}

bool HuntScreen::AskValues(const char* what, HuntType type, HuntOp op, HuntFilter* f) {
  const bool difference = op == HuntOp::kIncreasedBy || op == HuntOp::kDecreasedBy;
  std::string title = std::string(what) + ", " + HuntOpName(op);
  switch (HuntOpValues(op)) {
    case 0:
      return true;
    case 1:
      return AskValue((title + (difference ? " N" : " V")).c_str(), type, difference, &f->a);
    default:
      return AskValue((title + " A").c_str(), type, false, &f->a) &&
             AskValue((title + " B").c_str(), type, false, &f->b);
  }
}

}  // namespace memkite
