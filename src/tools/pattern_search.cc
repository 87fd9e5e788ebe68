// SPDX-License-Identifier: MIT
#include "tools/pattern_search.h"

#include "tools/number_text.h"

namespace memkite {
namespace {

// Searches a range of console RAM for a byte pattern while it is read page by page.
// ParseBytePattern turns the text into bytes and wildcard flags and upper-cases text patterns
// once, so PatternMatches only has to fold the memory side. FindPattern runs that match over a
// sliding window fed by ReadRange and reports hits as pages arrive, so a cancelled or faulty read
// may already have reported some.
uchar Upper(uchar c) { return (c >= 'a' && c <= 'z') ? static_cast<uchar>(c - 'a' + 'A') : c; }

}  // namespace

bool ParseBytePattern(std::string_view text, BytePattern* out, std::string* error) {
  BytePattern p;
  if (text.substr(0, 5) == "text:") {
    p.text = true;
    for (char c : text.substr(5)) p.bytes.push_back(Upper(static_cast<uchar>(c)));
    p.wild.assign(p.bytes.size(), false);
    if (p.bytes.empty()) {
      *error = "text: needs at least one character";
      return false;
    }
  } else {
    std::string digits;
    for (char c : text) {
      if (c == '-') {
        digits += "??";
      } else if (c == '?' || HexDigitValue(c) >= 0) {
        digits += c;
      } else {
        *error = Quoted(text) +
                 " is not a pattern: hex digit pairs, ?? or - for any byte, or text:CHARS";
        return false;
      }
    }
    if (digits.empty() || digits.size() % 2 != 0) {
      *error = Quoted(text) + " is not a pattern: hex digits go in pairs";
      return false;
    }
    for (size_t i = 0; i < digits.size(); i += 2) {
      const bool wild = digits[i] == '?' || digits[i + 1] == '?';
      p.wild.push_back(wild);
      p.bytes.push_back(wild ? 0 : static_cast<uchar>(HexDigitValue(digits[i]) * 16 + HexDigitValue(digits[i + 1])));
    }
  }
  if (p.bytes.size() > kMaxPatternBytes) {
    *error = "a pattern holds at most " + std::to_string(kMaxPatternBytes) + " bytes";
    return false;
  }
  *out = std::move(p);
  return true;
}

bool PatternMatches(const BytePattern& pattern, const uchar* bytes) {
  for (size_t i = 0; i < pattern.bytes.size(); ++i) {
    if (pattern.wild[i]) continue;
    const uchar b = pattern.text ? Upper(bytes[i]) : bytes[i];
    if (b != pattern.bytes[i]) return false;
  }
  return true;
}

ReadOutcome FindPattern(Link& link, const BytePattern& pattern, int32_t sstart, int32_t send,
                        const std::function<void(uint32_t adr)>& found,
                        std::function<bool(uint64_t done, uint64_t total)> progress) {
  if (sstart > send || pattern.bytes.empty()) return ReadOutcome::kFinished;
  const size_t n = pattern.bytes.size();
  // Needs 64 bits: the full signed range has 2^32 starts, one more than uint32_t can hold.
  const uint64_t starts =
      static_cast<uint64_t>(static_cast<int64_t>(send) - static_cast<int64_t>(sstart)) + 1;
  // The window: the last n - 1 bytes of the previous page, then this page.
  std::vector<uchar> window;
  window.reserve(n - 1 + kRangePage);
  uint64_t window_start = 0;  // offset from sstart of window[0]
  RangeReadHooks hooks;
  hooks.page = [&](uint32_t, const uchar* bytes, int count) {
    window.insert(window.end(), bytes, bytes + count);
    size_t i = 0;
    for (; i + n <= window.size(); ++i) {
      const uint64_t off = window_start + i;
      if (off >= starts) break;
      if (PatternMatches(pattern, window.data() + i)) {
        // The sum wraps as signed order needs: from sstart -2 ($fffffffe), offset 3 is $00000001.
        found(static_cast<uint32_t>(static_cast<uint32_t>(sstart) + off));
      }
    }
    // Drops the starts already tested and keeps the tail where a match may run into the next page.
    // With n = 4 and 10 bytes in the window, starts 0 to 6 are tested, 3 bytes stay and
    // window_start grows by 7.
    window.erase(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(i));
    window_start += i;
  };
  hooks.progress = std::move(progress);
  // The extra n - 1 bytes let a match that begins at send be compared whole.
  const uint64_t len = starts + n - 1;
  return ReadRange(link, static_cast<uint32_t>(sstart), len > (uint64_t{1} << 32) ? uint64_t{1} << 32 : len,
                   hooks);
}

}  // namespace memkite
