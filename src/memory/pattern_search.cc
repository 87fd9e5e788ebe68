// SPDX-License-Identifier: MIT
#include "memory/pattern_search.h"

#include <cstring>
#include <vector>

#include "link/hold_halted.h"
#include "platform/hex_text.h"
#include "platform/number_text.h"

namespace memkite {
namespace {

int32_t Plus(int32_t a, uint32_t k) { return static_cast<int32_t>(static_cast<uint32_t>(a) + k); }

uchar MaskOf(const BytePattern& p, size_t k) { return p.mask.empty() ? uchar{0xFF} : p.mask[k]; }

// Byte k of the pattern against the console's byte at `at`, each byte
// fetched by a read command of its own (the byte walk).
bool ByteMatchesAt(Link& link, const BytePattern& p, size_t k, int32_t at) {
  const uchar again = p.wild[k] ? GetByte(link, at) : uchar{0};
  const uchar b = GetByte(link, at);
  if (!p.none.empty() && p.none[k]) return false;
  const uchar m = MaskOf(p, k);
  if (p.wild[k]) return (b & m) == (again & m);
  return ((p.text ? AsciiUpper(b) : b) & m) == p.bytes[k];
}

// The pattern at start `a`: the first byte decides whether the rest is
// looked at; once it is, every further byte is read, also after a misfit.
bool MatchesAt(Link& link, const BytePattern& p, int32_t a) {
  if (!ByteMatchesAt(link, p, 0, a)) return false;
  bool equal = true;
  for (size_t k = 1; k < p.size(); ++k) {
    if (!ByteMatchesAt(link, p, k, Plus(a, static_cast<uint32_t>(k)))) equal = false;
  }
  return equal;
}

// The pattern as bytes to compare against bytes already read: at position k
// the byte (upper-cased first for a text), masked with mask[k], must equal
// value[k]; a wildcard has mask 0. `never`: some byte fits nothing.
struct Compiled {
  explicit Compiled(const BytePattern& p) : len(p.size()), text(p.text), never(p.FitsNothing()) {
    for (size_t k = 0; k < len; ++k) {
      mask[k] = p.wild[k] ? uchar{0} : MaskOf(p, k);
      value[k] = p.wild[k] ? uchar{0} : p.bytes[k];
    }
  }
  bool Fits(const uchar* bytes) const {
    if (never) return false;
    for (size_t k = 0; k < len; ++k) {
      const uchar b = text ? AsciiUpper(bytes[k]) : bytes[k];
      if ((b & mask[k]) != value[k]) return false;
    }
    return true;
  }
  size_t len;
  bool text;
  bool never;
  uchar value[kMaxPatternBytes] = {};
  uchar mask[kMaxPatternBytes] = {};
};

// How a page walk ended.
enum class PageWalkEnd { kDone, kFound, kStopped, kWrongAnswer };

struct PageWalk {
  PageWalkEnd end = PageWalkEnd::kDone;
  uint64_t next = 0;      // the first start offset not compared (kFound: the match's)
  bool read_any = false;  // some read command was sent: the console is halted
};

struct PageWalkHooks {
  // Before each page, with the bytes read so far and in all: true stops.
  std::function<bool(uint64_t done, uint64_t total)> stop;
  std::function<void(uint32_t adr)> at;  // the page about to be read
  // Each match, by its start offset: true goes on to the next.
  std::function<bool(uint64_t offset)> found;
  bool end_at_wrong_answer = false;  // a page during which the console answered wrongly ends it
  uint64_t most_bytes = ~uint64_t{0};  // read no further than this many bytes
};

// The starts [first, first + starts) compared against pages read in order
// from `first`, each page link.read_size() bytes (the last one shorter), through
// the last byte the last start compares. Sends no resume.
PageWalk WalkPages(Link& link, const BytePattern& p, uint32_t first, uint64_t starts,
                   const PageWalkHooks& hooks) {
  const Compiled compiled(p);
  const uint64_t len = p.size();
  uint64_t bytes = starts + len - 1;
  if (bytes > hooks.most_bytes) bytes = hooks.most_bytes;
  // window[0..have) holds the bytes at offsets window_off.. from first.
  const auto size = static_cast<uint64_t>(link.read_size());
  std::vector<uchar> bytes_seen(size + kMaxPatternBytes);
  uchar* const window = bytes_seen.data();
  uint64_t window_off = 0;
  size_t have = 0;
  uint64_t read_off = 0;  // the next byte offset to read
  PageWalk w;
  while (w.next < starts && read_off < bytes) {
    if (hooks.stop && hooks.stop(read_off, bytes)) {
      w.end = PageWalkEnd::kStopped;
      return w;
    }
    const uint64_t left = bytes - read_off;
    const auto n = static_cast<int16_t>(left < size ? left : size);
    const uint32_t at = first + static_cast<uint32_t>(read_off);  // wraps at 2^32
    if (hooks.at) hooks.at(at);
    const uint64_t before = link.mismatches();
    GetRamArea(link, static_cast<int32_t>(at), n, window + have);
    w.read_any = true;
    if (hooks.end_at_wrong_answer && link.mismatches() != before) {
      w.end = PageWalkEnd::kWrongAnswer;
      return w;
    }
    have += static_cast<size_t>(n);
    read_off += static_cast<uint64_t>(n);
    const uint64_t window_end = window_off + have;
    for (; w.next < starts && w.next + len <= window_end; ++w.next) {
      if (compiled.Fits(window + (w.next - window_off)) && !hooks.found(w.next)) {
        w.end = PageWalkEnd::kFound;
        return w;
      }
    }
    // Keep the bytes that the starts still to compare need (fewer than len).
    const size_t keep = static_cast<size_t>(window_end - w.next);
    std::memmove(window, window + (w.next - window_off), keep);
    window_off = w.next;
    have = keep;
  }
  return w;
}

// The starts sstart..send in signed order: 0 when sstart comes after send.
uint64_t StartCount(int32_t sstart, int32_t send) {
  if (sstart > send) return 0;
  return uint64_t{static_cast<uint32_t>(send) - static_cast<uint32_t>(sstart)} + 1;
}

}  // namespace

bool BytePattern::FitsNothing() const {
  for (const bool n : none) {
    if (n) return true;
  }
  return false;
}

bool BytePattern::Fits(size_t k, uchar b) const {
  if (wild[k]) return true;
  if (!none.empty() && none[k]) return false;
  return ((text ? AsciiUpper(b) : b) & MaskOf(*this, k)) == bytes[k];
}

bool ParseBytePattern(std::string_view text, BytePattern* out, std::string* error) {
  BytePattern p;
  if (text.substr(0, 5) == "text:") {
    p.text = true;
    for (char c : text.substr(5)) p.bytes.push_back(AsciiUpper(static_cast<uchar>(c)));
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
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (!pattern.Fits(i, bytes[i])) return false;
  }
  return true;
}

WalkResult ByteWalk(Link& link, const BytePattern& pattern, int32_t sstart, int32_t send,
                    const WalkHooks& hooks) {
  WalkResult r;
  if (sstart > send) return r;  // an empty range in signed order
  int32_t a = sstart;
  for (;;) {
    bool last = false;
    if (hooks.stop && hooks.stop()) {
      // The walk ends, and the pattern is still compared once, at the range end.
      r.stopped = true;
      r.stopped_at = static_cast<uint32_t>(a);
      a = send;
      last = true;
    }
    if (hooks.at) hooks.at(static_cast<uint32_t>(a));
    if (pattern.size() > 0 && MatchesAt(link, pattern, a)) {
      r.found = true;
      r.match = static_cast<uint32_t>(a);
      last = true;
    }
    if (last || a == send) break;
    a = Plus(a, 1);  // a < send here, so this never passes 0x7FFFFFFF
  }
  r.end = static_cast<uint32_t>(a);
  if (hooks.ended) hooks.ended(r.end);
  return r;
}

WalkResult BlockWalk(Link& link, const BytePattern& pattern, int32_t sstart, int32_t send,
                     const WalkHooks& hooks) {
  WalkResult r;
  const uint64_t starts = StartCount(sstart, send);
  if (starts == 0) return r;
  r.end = static_cast<uint32_t>(send);
  if (pattern.size() == 0 || pattern.FitsNothing()) {
    // No bytes could match: nothing to read. The byte walk would only count
    // through the range, stopped by the first stop.
    if (hooks.stop && hooks.stop()) {
      r.stopped = true;
      r.stopped_at = static_cast<uint32_t>(sstart);
    }
    if (hooks.ended) hooks.ended(r.end);
    return r;
  }
  const auto first = static_cast<uint32_t>(sstart);
  PageWalkHooks page_hooks;
  if (hooks.stop) page_hooks.stop = [&hooks](uint64_t, uint64_t) { return hooks.stop(); };
  page_hooks.at = hooks.at;
  page_hooks.found = [](uint64_t) { return false; };  // the first match ends it
  const PageWalk w = WalkPages(link, pattern, first, starts, page_hooks);
  bool read_any = w.read_any;
  if (w.end == PageWalkEnd::kFound) {
    r.found = true;
    r.match = r.end = first + static_cast<uint32_t>(w.next);
  } else if (w.end == PageWalkEnd::kStopped) {
    r.stopped = true;
    r.stopped_at = first + static_cast<uint32_t>(w.next);
    // As the byte walk: a stop ends the walk with one compare at send.
    uchar tail[kMaxPatternBytes];
    GetRamArea(link, send, static_cast<int16_t>(pattern.size()), tail);
    read_any = true;
    if (PatternMatches(pattern, tail)) {
      r.found = true;
      r.match = static_cast<uint32_t>(send);
    }
  }
  if (hooks.ended) hooks.ended(r.end);
  if (read_any && link.resume() != 0) ResumePSX(link);
  return r;
}

ReadOutcome FindPattern(Link& link, const BytePattern& pattern, int32_t sstart, int32_t send,
                        const std::function<void(uint32_t adr)>& found,
                        std::function<bool(uint64_t done, uint64_t total)> progress) {
  const uint64_t starts = StartCount(sstart, send);
  if (starts == 0 || pattern.size() == 0) return ReadOutcome::kFinished;
  HoldEscape hold(link);
  const auto first = static_cast<uint32_t>(sstart);
  PageWalkHooks hooks;
  if (progress) {
    hooks.stop = [&progress](uint64_t done, uint64_t total) { return !progress(done, total); };
  }
  hooks.found = [&found, first](uint64_t offset) {
    found(first + static_cast<uint32_t>(offset));
    return true;
  };
  hooks.end_at_wrong_answer = true;
  hooks.most_bytes = uint64_t{1} << 32;
  const PageWalk w = WalkPages(link, pattern, first, starts, hooks);
  // Nothing read, nothing halted: no resume either.
  if (w.read_any && link.resume() != 0) ResumePSX(link);
  switch (w.end) {
    case PageWalkEnd::kStopped: return ReadOutcome::kCancelled;
    case PageWalkEnd::kWrongAnswer: return ReadOutcome::Failed(kWrongAnswerDuringRead);
    default: return ReadOutcome::kFinished;
  }
}

}  // namespace memkite
