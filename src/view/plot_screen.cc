// SPDX-License-Identifier: MIT
#include "view/plot_screen.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/shown_text.h"
#include "platform/number_text.h"
#include "watch/watch_io.h"
#include "view/value_picture.h"

namespace memkite {

namespace {

constexpr int kLeft = 3;

void Row(Screen& screen, int y, const std::string& text, uint8_t fg) {
  const int right = PlotRight(screen.cols());
  Cell* cells = screen.Span(kLeft, y, right - kLeft + 1);
  for (int i = 0; i <= right - kLeft; ++i) {
    cells[i] = Cell{i < static_cast<int>(text.size()) ? static_cast<uint8_t>(text[i]) : uint8_t{' '}, fg, kBlue};
  }
}

// While the plot is open on a wide terminal it covers the frame's right edge
// and the side panel's columns: their cells come back when it closes (the
// panel is painted again at its next refresh), and the panel waits.
class BesideGuard {
 public:
  BesideGuard(Screen& screen, WatchSession& s) : screen_(screen), s_(s) {
    if (screen_.cols() <= kScreenCols) return;
    s_.beside_in_use = true;
    for (int y = kTop; y <= kBottom; ++y) {
      const Cell* cells = screen_.Span(kScreenCols - 1, y, screen_.cols() - kScreenCols + 2);
      saved_.emplace_back(cells, cells + (screen_.cols() - kScreenCols + 2));
    }
  }
  ~BesideGuard() {
    if (saved_.empty()) return;
    s_.beside_in_use = false;
    // A resize meanwhile: only the cells both sizes have.
    for (int y = kTop; y <= kBottom; ++y) {
      const std::vector<Cell>& row = saved_[static_cast<size_t>(y - kTop)];
      const int n = std::min<int>(static_cast<int>(row.size()), screen_.cols() - kScreenCols + 2);
      Cell* cells = screen_.Span(kScreenCols - 1, y, n);
      for (int x = 0; x < n; ++x) cells[x] = row[static_cast<size_t>(x)];
    }
  }
  BesideGuard(const BesideGuard&) = delete;
  BesideGuard& operator=(const BesideGuard&) = delete;

 private:
  static constexpr int kTop = 4, kBottom = 23;  // the rows the plot screen paints
  Screen& screen_;
  WatchSession& s_;
  std::vector<std::vector<Cell>> saved_;
};

// The value `v` of a history as the type shows it: decimal.
std::string Number(int64_t v) { return std::to_string(v); }

}  // namespace

void PaintPlotScreen(Screen& screen, const WatchEntry& entry, const ValueHistory* history, bool known,
                     uint32_t now_bits) {
  const int n = history != nullptr ? history->size() : 0;
  std::string title = "Plot of " + DollarHex8(entry.address) + (entry.name.empty() ? "" : " " + ShownText(entry.name)) + " (" +
                      TypeName(entry.type) + ")";
  char span[40];
  std::snprintf(span, sizeof span, ", the last %d.%d s", n / 10, n % 10);
  Row(screen, 4, title + (n != 0 ? span : ""), kWhite);
  int64_t lo = 0, hi = 0;
  const bool any = history != nullptr && history->Range(n, &lo, &hi);
  std::string values = "now " + (known ? FormatDecimal(now_bits, entry.type) : std::string("?"));
  if (any) values += "   smallest " + Number(lo) + "   largest " + Number(hi);
  if (entry.locked) values += "   locked at " + FormatDecimal(entry.value, entry.type);
  Row(screen, 5, values, kLightCyan);
  for (int r = 0; r < kPlotRows; ++r) {
    const int y = kPlotY + r;
    std::string label;
    if (any && r == 0) label = Number(hi);
    if (any && r == kPlotRows - 1) label = Number(lo);
    char text[16];
    std::snprintf(text, sizeof text, "%11s", label.c_str());
    Row(screen, y, text, kLightGrey);
    screen.Span(14, y, 1)[0] = Cell{static_cast<uint8_t>(label.empty() ? 0xB3 : 0xB4), kLightGrey, kBlue};
  }
  const int right = PlotRight(screen.cols());
  if (history != nullptr) {
    PaintPlot(screen, PlotArea{kPlotX, kPlotY, right - kPlotX + 1, kPlotRows}, *history, kLightGreen, kBlue);
  } else {
    for (int r = 0; r < kPlotRows; ++r) Row(screen, kPlotY + r, "", kLightGrey);
  }
  // The time axis: the oldest sample shown at the left, now at the right.
  Row(screen, 22, "", kLightGrey);
  Cell* axis = screen.Span(14, 22, right - 14 + 1);
  axis[0] = Cell{0xC0, kLightGrey, kBlue};
  for (int x = 1; x <= right - 14; ++x) axis[x] = Cell{0xC4, kLightGrey, kBlue};
  std::string foot(static_cast<size_t>(right - kLeft + 1), ' ');
  const std::string oldest = n == 0 ? "" : "-" + std::to_string((n + 9) / 10) + " s";
  foot.replace(kPlotX - kLeft, oldest.size(), oldest);
  const std::string keys = "ESC back to the list";
  foot.replace(static_cast<size_t>((right - kLeft + 1 - static_cast<int>(keys.size())) / 2), keys.size(), keys);
  foot.replace(foot.size() - 3, 3, "now");
  Row(screen, 23, foot, kLightCyan);
}

void RunPlotScreen(Link& link, Screen& screen, Keyboard& keyboard, WatchSession& s, size_t i,
                   BackgroundWork* work, uint64_t refresh_us) {
  BesideGuard beside(screen, s);
  uint64_t next = keyboard.clock().NowMicros();
  for (;;) {
    const ScreenKeyCode k = WaitForScreenKey(keyboard, work, next);
    if (k == key::kEsc) return;
    if (k != 0) continue;
    const WatchEntry& e = s.list[i];
    uint32_t bits = 0;
    const uint64_t before = link.mismatches();
    ReadValues(link, s.list.entries(), i, 1, &bits);
    const bool known = link.mismatches() == before;
    const uint64_t now = keyboard.clock().NowMicros();
    s.histories.Record(e, now, known, bits);
    PaintPlotScreen(screen, e, s.histories.Find(e), known, bits);
    next += refresh_us;
    if (next <= now) next = now + refresh_us;
  }
}

}  // namespace memkite
