// SPDX-License-Identifier: MIT
// For the tests of the memory search's front ends: one table of cases, each
// with every match it must find, run by the screen's search (the dialog's
// walks, byte by byte and in blocks, and search next from match to match)
// and by the command mode's search alike.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace memkite::search_cases {

inline constexpr uint32_t kBase = 0x80001000;  // inside the simulated console's RAM

struct Case {
  const char* name;
  std::vector<std::pair<uint32_t, std::string>> memory;  // bytes placed in RAM, the rest 0
  uint32_t sstart, send;
  bool text;            // a text pattern, else hex
  const char* pattern;  // as the dialog's field holds it (the command mode writes text:PATTERN)
  std::vector<uint32_t> matches;  // every start address that matches, in order
};

inline std::vector<Case> Cases() {
  using std::string;
  return {
      {"text in either case", {{kBase + 100, "HELLO"}, {kBase + 700, "hElLo"}}, kBase, kBase + 0x1000, true,
       "HELLO", {kBase + 100, kBase + 700}},
      {"only the letters fold", {{kBase + 5, "a1?"}, {kBase + 900, "A1!"}}, kBase, kBase + 0x1000, true,
       "A1!", {kBase + 900}},
      {"across a page border", {{kBase + 318, "PAGE"}, {kBase + 3 * 320 - 1, "PAGE"}}, kBase,
       kBase + 0x1000, true, "PAGE", {kBase + 318, kBase + 959}},
      {"overlapping matches", {{kBase + 640, "AAAA"}}, kBase, kBase + 0x1000, true, "AA",
       {kBase + 640, kBase + 641, kBase + 642}},
      {"hex with a wildcard pair", {{kBase + 333, "\x12\xff\x34"}, {kBase + 400, string("\x12\x00\x34", 3)}},
       kBase, kBase + 0x1000, false, "12??34", {kBase + 333, kBase + 400}},
      {"a '?' makes its whole pair a wildcard", {{kBase + 10, "\x12\x34"}, {kBase + 20, "\x99\x34"}}, kBase,
       kBase + 0x1000, false, "1?34", {kBase + 10, kBase + 20}},
      {"a match at send reaches past it", {{kBase + 0x1000, "WXYZ"}}, kBase, kBase + 0x1000, true, "WXYZ",
       {kBase + 0x1000}},
      {"a match one past send is none", {{kBase + 0x1001, "WXYZ"}}, kBase, kBase + 0x1000, true, "WXYZ", {}},
      {"a range of one start", {{kBase, "Q"}}, kBase, kBase, true, "Q", {kBase}},
      {"a range that is no multiple of a page", {{kBase + 960, "END"}, {kBase + 963, "END"}}, kBase,
       kBase + 961, true, "END", {kBase + 960}},
      {"nothing over many pages", {{kBase, string(2 * 320 + 17, 'x')}}, kBase, kBase + 0x2000, true, "QQ", {}},
      {"start after end", {{kBase, "Q"}}, kBase + 1, kBase, true, "Q", {}},
  };
}

}  // namespace memkite::search_cases
