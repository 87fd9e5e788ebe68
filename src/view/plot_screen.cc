// SPDX-License-Identifier: MIT
#include "view/plot_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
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

// While the plot is open on a wide or a tall terminal it covers the frame's
// right edge and the side panel's columns, and the rows below the view area:
// their cells come back when it closes (the panel is painted again at its
// next refresh), and the panel waits.
class OutsideGuard {
 public:
  OutsideGuard(Screen& screen, WatchSession& s) : screen_(screen), s_(s) {
    const bool wide = screen_.cols() > kScreenCols, tall = screen_.rows() > kScreenRows;
    if (!wide && !tall) return;
    was_beside_ = s_.beside_in_use;
    was_below_ = s_.below_in_use;
    s_.beside_in_use = wide;
    s_.below_in_use = was_below_ || tall;
    for (int y = kTop; y <= screen_.rows(); ++y) {
      const int x0 = y <= kViewBottom ? kScreenCols - 1 : 1;
      if (y <= kViewBottom && !wide) continue;
      const int n = screen_.cols() - x0 + 1;
      const Cell* cells = screen_.Span(x0, y, n);
      saved_.push_back(Saved{x0, y, std::vector<Cell>(cells, cells + n)});
    }
  }
  ~OutsideGuard() {
    if (saved_.empty()) return;
    s_.beside_in_use = was_beside_;
    s_.below_in_use = was_below_;
    // A resize meanwhile: only the cells both sizes have.
    for (const Saved& row : saved_) {
      if (row.y > screen_.rows() || row.x > screen_.cols()) continue;
      const int n = std::min<int>(static_cast<int>(row.cells.size()), screen_.cols() - row.x + 1);
      Cell* cells = screen_.Span(row.x, row.y, n);
      for (int x = 0; x < n; ++x) cells[x] = row.cells[static_cast<size_t>(x)];
    }
  }
  OutsideGuard(const OutsideGuard&) = delete;
  OutsideGuard& operator=(const OutsideGuard&) = delete;

 private:
  static constexpr int kTop = 4, kViewBottom = 23;  // the rows the plot paints at 80x25
  struct Saved {
    int x, y;
    std::vector<Cell> cells;
  };
  Screen& screen_;
  WatchSession& s_;
  bool was_beside_ = false, was_below_ = false;
  std::vector<Saved> saved_;
};

// The value `v` of a history as the type shows it: decimal.
std::string Number(int64_t v) { return std::to_string(v); }

// Below the view area on a tall terminal the frame's left edge and the
// right one (or the side panel's) go on down beside the plot, as they are in
// the view area's last row; the terminal's last row is left alone.
void PaintFrameEdges(Screen& screen, int right) {
  constexpr int kLastViewRow = 23;
  const Cell left[2] = {screen.at(1, kLastViewRow), screen.at(2, kLastViewRow)};
  const Cell beside[2] = {screen.at(right + 1, kLastViewRow), screen.at(right + 2, kLastViewRow)};
  for (int y = kLastViewRow + 1; y <= PlotBottom(screen.rows()) + 2; ++y) {
    Cell* l = screen.Span(1, y, 2);
    l[0] = left[0], l[1] = left[1];
    Cell* r = screen.Span(right + 1, y, 2);
    r[0] = beside[0], r[1] = beside[1];
  }
}

// The oldest sample a plot of `cols` columns shows of a history of `n`
// samples, one every tenth of a second: its age, and its column (0 the
// first) when the samples do not fill the plot.
struct OldestShown {
  int age_tenths = 0;
  int column = 0;
};
OldestShown OldestSampleShown(int n, int cols) {
  if (n <= 0) return {};
  if (n <= cols) return OldestShown{n - 1, cols - n};
  // Column 0 shows the last sample of its share (see PlotHeights).
  return OldestShown{n - 1 - (n / cols - 1), 0};
}

// Where in the foot (offsets from column 3) the age label of `width`
// characters goes: at `want`, the oldest sample's column, moved left as far
// as needed to keep a blank before "now" at `now_at`, and beside the keys
// (at `keys_at`, `keys_len` long) on the nearer side when it would cover them.
int AgeLabelAt(int want, int width, int keys_at, int keys_len, int now_at) {
  int at = std::min(want, now_at - 1 - width);
  if (at + width > keys_at - 1 && at < keys_at + keys_len + 1) {
    const int before = keys_at - 1 - width, after = keys_at + keys_len + 1;
    at = (want - before <= after - want && before >= 0) || after + width > now_at - 1 ? before : after;
  }
  return std::max(at, 0);
}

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
  const int right = PlotRight(screen.cols()), bottom = PlotBottom(screen.rows());
  const int rows = bottom - kPlotY + 1, cols = right - kPlotX + 1;
  PaintFrameEdges(screen, right);
  for (int r = 0; r < rows; ++r) {
    const int y = kPlotY + r;
    std::string label;
    if (any && r == 0) label = Number(hi);
    if (any && r == rows - 1) label = Number(lo);
    char text[16];
    std::snprintf(text, sizeof text, "%11s", label.c_str());
    Row(screen, y, text, kLightGrey);
    screen.Span(14, y, 1)[0] = Cell{static_cast<uint8_t>(label.empty() ? 0xB3 : 0xB4), kLightGrey, kBlue};
  }
  if (history != nullptr) {
    PaintPlot(screen, PlotArea{kPlotX, kPlotY, cols, rows}, *history, kLightGreen, kBlue);
  } else {
    for (int r = 0; r < rows; ++r) Row(screen, kPlotY + r, "", kLightGrey);
  }
  // The time axis: the oldest sample shown at the left (or under its column,
  // marked, when the samples do not reach the left), now at the right.
  const int axis_y = bottom + 1;
  Row(screen, axis_y, "", kLightGrey);
  Cell* axis = screen.Span(14, axis_y, right - 14 + 1);
  axis[0] = Cell{0xC0, kLightGrey, kBlue};
  for (int x = 1; x <= right - 14; ++x) axis[x] = Cell{0xC4, kLightGrey, kBlue};
  const OldestShown oldest = OldestSampleShown(n, cols);
  // One sample is now's, which needs no time of its own.
  const bool aged = oldest.age_tenths > 0;
  if (aged && oldest.column > 0) axis[kPlotX - 14 + oldest.column] = Cell{0xC1, kLightGrey, kBlue};
  std::string foot(static_cast<size_t>(right - kLeft + 1), ' ');
  const std::string keys = "ESC back to the list";
  const int keys_at = (right - kLeft + 1 - static_cast<int>(keys.size())) / 2;
  foot.replace(static_cast<size_t>(keys_at), keys.size(), keys);
  foot.replace(foot.size() - 3, 3, "now");
  if (aged) {
    char age[24];
    std::snprintf(age, sizeof age, "-%d.%d s", oldest.age_tenths / 10, oldest.age_tenths % 10);
    const int at = AgeLabelAt(kPlotX - kLeft + oldest.column, static_cast<int>(std::strlen(age)), keys_at,
                              static_cast<int>(keys.size()), static_cast<int>(foot.size()) - 3);
    foot.replace(static_cast<size_t>(at), std::strlen(age), age);
  }
  Row(screen, axis_y + 1, foot, kLightCyan);
}

void RunPlotScreen(Link& link, Screen& screen, Keyboard& keyboard, WatchSession& s, size_t i,
                   BackgroundWork* work, uint64_t refresh_us) {
  OutsideGuard outside(screen, s);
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
