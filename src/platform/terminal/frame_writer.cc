// SPDX-License-Identifier: MIT
#include "platform/terminal/frame_writer.h"

#include <curses.h>
#include <term.h>

#include "platform/terminal/cp437.h"

// term.h defines macros named after every terminfo capability (columns,
// lines, ...); none of them may leak into the code below.
#undef columns
#undef lines

namespace memkite {
namespace {

// tputs hands its text to a function of one character; this is where it goes.
std::string* g_tputs_target = nullptr;
int TputsChar(int c) {
  g_tputs_target->push_back(static_cast<char>(c));
  return c;
}

// Two or three bytes cover code points up to U+FFFF; a larger one would need a fourth byte, so
// callers must stay below that. U+2500 becomes E2 94 80.
void AppendUtf8(std::string* out, char32_t u) {
  if (u < 0x80) {
    out->push_back(static_cast<char>(u));
  } else if (u < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (u >> 6)));
    out->push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (u >> 12)));
    out->push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (u & 0x3F)));
  }
}

}  // namespace

const char* Cap(const char* name) {
  char* s = tigetstr(name);
  // tigetstr gives -1 for a name that is not a string capability and null for one the terminal
  // lacks. An empty string counts as lacking too, so callers need just the null test.
  if (s == nullptr || s == reinterpret_cast<char*>(-1) || *s == '\0') return nullptr;
  return s;
}

void AppendCap(std::string* out, const char* s) {
  if (s == nullptr) return;
  // tputs passes no context to its callback, so the target goes through a global. Two threads must
  // not be in here at once.
  g_tputs_target = out;
  tputs(s, 1, TputsChar);
  g_tputs_target = nullptr;
}

void AppendGlyph(std::string* out, uint8_t ch, bool utf8) {
  if (utf8) {
    AppendUtf8(out, Cp437ToUnicode(ch));
  } else {
    *out += Cp437ToAscii(ch);
  }
}

char32_t CellGlyph(const Cell& cell, bool utf8) {
  if (cell.glyphs == kEighths && cell.ch >= 1 && cell.ch <= 8) {
    // U+2581 is the lowest eighth and U+2588 the full block, so ch 1..8 is added directly; the
    // ASCII string counts from 0, hence ch - 1.
    return utf8 ? static_cast<char32_t>(0x2580 + cell.ch) : static_cast<char32_t>("_.-:=+*#"[cell.ch - 1]);
  }
  // Going through unsigned char keeps a negative char from widening into a huge code point.
  return utf8 ? Cp437ToUnicode(cell.ch) : static_cast<char32_t>(static_cast<unsigned char>(Cp437ToAscii(cell.ch)));
}

FrameCaps FrameCaps::Load() {
  FrameCaps c;
  c.cup = Cap("cup");
  c.hpa = Cap("hpa");
  c.sgr0 = Cap("sgr0");
  c.bold = Cap("bold");
  c.rev = Cap("rev");
  c.setaf = Cap("setaf");
  c.setab = Cap("setab");
  c.cuu = Cap("cuu");
  c.cuf = Cap("cuf");
  return c;
}

void AppendStyle(std::string* out, const FrameCaps& caps, ColourMode mode, int fg, int bg,
                 SentStyle* sent) {
  const CellStyle st = ColourStyle(mode, fg, bg);
  // Without sixteen colours only the low three bits are sent, and bold carries the brightness:
  // yellow (14) goes out as brown (6), terminal colour 3.
  const int want_fg = mode == ColourMode::kSixteen ? CursesColour(fg) : CursesColour(fg & 7);
  const int want_bg = CursesColour(bg);
  const int want_bold = st.bold ? 1 : 0;
  const int want_rev = st.reverse ? 1 : 0;
  if (sent->bold < 0 || sent->rev < 0 || (sent->bold == 1 && want_bold == 0) ||
      (sent->rev == 1 && want_rev == 0)) {
    // sgr0 drops the colours as well, so they become unknown (-1) and are sent again below even if
    // they have not changed.
    AppendCap(out, caps.sgr0);  // the only way to turn an attribute off
    *sent = SentStyle{-1, -1, 0, 0};
  }
  if (want_bold == 1 && sent->bold == 0) AppendCap(out, caps.bold);
  if (want_rev == 1 && sent->rev == 0) AppendCap(out, caps.rev);
  sent->bold = want_bold;
  sent->rev = want_rev;
  if (mode == ColourMode::kNone || caps.setaf == nullptr || caps.setab == nullptr) return;
  // tiparm may reuse its result buffer, so each result is appended before the next call.
  if (want_fg != sent->fg) AppendCap(out, tiparm(caps.setaf, want_fg));
  if (want_bg != sent->bg) AppendCap(out, tiparm(caps.setab, want_bg));
  sent->fg = want_fg;
  sent->bg = want_bg;
}

bool FrameWriter::usable() const {
  // hpa is not required, because MoveTo falls back to cup.
  return mode_ != ColourMode::kNone && caps_.cup != nullptr && caps_.sgr0 != nullptr &&
         caps_.setaf != nullptr && caps_.setab != nullptr &&
         (mode_ != ColourMode::kEight || caps_.bold != nullptr);
}

void FrameWriter::CursesDrew(int row, int col) {
  sent_ = SentStyle{};
  row_ = row;
  col_ = col;
}

// Appends what moves the cursor to (row, col), 0-based, unless it is there
// already.
void FrameWriter::MoveTo(int row, int col) {
  if (row == row_ && col == col_) return;
  if (row == row_ && caps_.hpa != nullptr) {
    AppendCap(&frame_, tiparm(caps_.hpa, col));
  } else {
    AppendCap(&frame_, tiparm(caps_.cup, row, col));
  }
  row_ = row;
  col_ = col;
}

const std::string& FrameWriter::Changes(const Screen& model, int shown_rows, DrawnCells& drawn) {
  frame_.clear();
  for (int y = 0; y < shown_rows; ++y) {
    for (int x = 0; x < drawn.cols(); ++x) {
      const Cell& c = model.at(x + 1, y + 1);
      if (c == drawn[y][x]) continue;
      // Recorded before the bytes reach the terminal: a frame that is returned but not written
      // leaves `drawn` ahead of the screen.
      drawn[y][x] = c;
      MoveTo(y, x);
      AppendStyle(&frame_, caps_, mode_, c.fg, c.bg, &sent_);
      if (c.glyphs == kCp437) {
        AppendGlyph(&frame_, c.ch, utf8_);
      } else if (utf8_) {
        AppendUtf8(&frame_, CellGlyph(c, true));
      } else {
        frame_ += static_cast<char>(CellGlyph(c, false));
      }
      // Past the last column the cursor's place depends on the terminal.
      col_ = x + 1 < drawn.cols() ? x + 1 : -1;
      // With the row unknown as well, the next MoveTo must use cup; hpa could land on the wrong
      // row if the terminal has wrapped.
      if (col_ < 0) row_ = -1;
    }
  }
  MoveTo((model.wherey() < shown_rows ? model.wherey() : shown_rows) - 1, model.wherex() - 1);
  return frame_;
}

}  // namespace memkite
