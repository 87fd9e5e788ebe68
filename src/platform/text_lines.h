// SPDX-License-Identifier: MIT
// Reading a text a line at a time: the lists, maps and session files the
// program reads.
#pragma once
#include <string_view>

namespace memkite {

// The first line of *text, without its line break, taken off *text (which
// then starts at the next line). A last line without a break is a line.
// REQUIRES: !text->empty().
inline std::string_view TakeLine(std::string_view* text) {
  const size_t nl = text->find('\n');
  const std::string_view line = text->substr(0, nl);
  text->remove_prefix(nl == std::string_view::npos ? text->size() : nl + 1);
  return line;
}

}  // namespace memkite
