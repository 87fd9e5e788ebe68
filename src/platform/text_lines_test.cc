// SPDX-License-Identifier: MIT
#include "platform/text_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace memkite {
namespace {

// Each case takes lines off its text until none is left, so the empty text never reaches TakeLine,
// which needs at least one character.
TEST(TextLines, EachLineWithoutItsBreakTheLastOneToo) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  } const cases[] = {
      {"one line, ended", "a\n", {"a"}},
      {"the last line without a break", "a\nb", {"a", "b"}},
      {"blank lines kept", "\n\nc\n", {"", "", "c"}},
      {"a carriage return stays the line's", "a\r\nb\r\n", {"a\r", "b\r"}},
      {"nothing", "", {}},
  };
  for (const Case& c : cases) {
    // TakeLine moves only this view's start; the case's own string stays whole and must outlive
    // the view.
    std::string_view text = c.text;
    std::vector<std::string> got;
    while (!text.empty()) got.emplace_back(TakeLine(&text));
    EXPECT_EQ(got, c.lines) << c.name;
  }
}

}  // namespace
}  // namespace memkite
