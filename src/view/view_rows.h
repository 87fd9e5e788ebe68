// SPDX-License-Identifier: MIT
// What the list screens (the watch list, the cheat list) share: a row of
// text in the view area, and the help lines made from a screen's key table.
#pragma once
#include <span>
#include <string>
#include <vector>

#include "platform/screen.h"

namespace memkite {

inline constexpr int kViewLeft = 3;    // first column of the view area's text
inline constexpr int kViewWidth = 76;  // columns 3 to 78

// Writes `text` at column kViewLeft of `row`, padded or cut to the view's
// width, fg on bg; the cursor ends after it.
void PutViewRow(Screen& screen, int row, const std::string& text, int fg = kLightGrey, int bg = kBlue);

// The help lines of a key table: "label help" pairs joined two blanks apart
// and wrapped at the view's width, after one line for the arrows. Keys whose
// action is a movement (up to `last_move`) and the Del twin of x are left out.
template <class Key, class Action, class Code>
std::vector<std::string> KeyHelpLines(std::span<const Key> keys, Action last_move, Code del) {
  std::vector<std::string> lines(1, "Up/Down/PgUp/PgDn/Home/End move");
  for (const Key& k : keys) {
    if (k.action <= last_move || k.code == del) continue;
    const std::string item = std::string(k.label) + " " + k.help;
    if (lines.back().size() + 2 + item.size() > static_cast<size_t>(kViewWidth)) lines.emplace_back();
    if (!lines.back().empty()) lines.back() += "  ";
    lines.back() += item;
  }
  return lines;
}

}  // namespace memkite
