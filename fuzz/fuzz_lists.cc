// SPDX-License-Identifier: MIT
// Arbitrary bytes as a cheat list or a watch file, as lists from the net
// come. Checks, besides no crash, no sanitizer finding and a bounded time:
//  - a cheat list is read, written back in its format and read again, each
//    problem named by a line of the text it was found in; a plain or
//    sectioned one written back unchanged is its text byte for byte;
//  - a watch file that is taken writes back to text that is taken again,
//    as the same entries.
// Input: a first byte (even: a cheat list, odd: a watch file), then the text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cheats/cheat_file.h"
#include "watch/watch_file.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_lists: %s\n", what);
  std::abort();
}

using namespace memkite;

// Every problem names a line the text has ("line N ...", N from 1).
void CheckProblems(const CheatFileRead& read, std::string_view text) {
  size_t lines = 1;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  for (const std::string& p : read.problems) {
    unsigned long n = 0;
    if (std::sscanf(p.c_str(), "line %lu", &n) != 1 || n == 0 || n > lines) Fail("a problem names no line of the text");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    const CheatFileRead read = ReadCheats(text);
    CheckProblems(read, text);
    const std::string written = WriteCheats(read.cheats, read.format);
    const CheatFileRead again = ReadCheats(written);
    CheckProblems(again, written);
    if (again.cheats.size() > read.cheats.size()) Fail("a list written back has more cheats");
    // Nothing changed: a plain or sectioned list is written back byte for
    // byte as it was read.
    if (read.format != CheatFormat::kKeyValue && !read.cheats.empty() && written != text) {
      Fail("a list written back unchanged is not the text it was read from");
    }
  } else {
    std::vector<WatchEntry> entries;
    std::string error;
    if (!ParseWatchFile(text, &entries, &error)) return 0;
    const std::string written = FormatWatchFile(entries);
    std::vector<WatchEntry> again;
    if (!ParseWatchFile(written, &again, &error)) Fail("a watch file written back is refused");
    if (again != entries) Fail("a watch file written back reads back different");
  }
  return 0;
}
