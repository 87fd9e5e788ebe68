// SPDX-License-Identifier: MIT
#include "memory/pointer_chain.h"

#include "platform/number_text.h"

namespace memkite {

// Turns pointer chains into text and back, and follows them through words that a callback
// supplies. The parser's helpers each take a token off the front of one shared string_view, so the
// text is read once from left to right and never backed up. Following a chain alternates a read
// and an addition, guarded by the half-open range test here: 801fffff passes, 80200000 does not.
bool InRam(uint32_t adr) { return adr >= 0x80000000u && adr < 0x80200000u; }

std::string FormatChain(const PointerChain& chain, bool compact) {
  const char* dollar = compact ? "" : "$";
  std::string text = std::string("[") + dollar + Hex8(chain.base) + "]";
  for (size_t i = 0; i < chain.offsets.size(); ++i) {
    if (i > 0) text += compact ? "->[..]" : " -> [..]";
    char off[16];
    std::snprintf(off, sizeof off, "+%s%x", dollar, static_cast<unsigned>(chain.offsets[i]));
    text += off;
  }
  return text;
}

namespace {

void SkipBlanks(std::string_view* s) {
  while (!s->empty() && (s->front() == ' ' || s->front() == '\t')) s->remove_prefix(1);
}

bool Eat(std::string_view* s, std::string_view what) {
  SkipBlanks(s);
  if (s->substr(0, what.size()) != what) return false;
  s->remove_prefix(what.size());
  return true;
}

// Hex digits with an optional "$" in front, up to 8.
bool EatHex(std::string_view* s, uint32_t* out) {
  SkipBlanks(s);
  if (!s->empty() && s->front() == '$') s->remove_prefix(1);
  const size_t n = HexDigitRun(*s);
  uint64_t v = 0;
  if (!ParseHexDigits(s->substr(0, n), 8, 0xFFFFFFFFu, &v)) return false;
  s->remove_prefix(n);
  *out = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

bool ParseChain(std::string_view text, PointerChain* out, std::string* error) {
  const std::string shown(text);
  PointerChain chain;
  std::string_view s = text;
  bool ok = Eat(&s, "[") && EatHex(&s, &chain.base) && Eat(&s, "]");
  while (ok) {
    uint32_t off = 0;
    ok = Eat(&s, "+") && EatHex(&s, &off);
    if (!ok) break;
    chain.offsets.push_back(off);
    SkipBlanks(&s);
    // The good way out, with ok still true. Text left after an offset has to be a link, so
    // trailing junk fails on the next line.
    if (s.empty()) break;
    ok = Eat(&s, "->") && Eat(&s, "[..]");
  }
  if (!ok || chain.offsets.empty()) {
    *error = Quoted(shown) + " is not a pointer chain ([$800a1234]+$10 -> [..]+$4)";
    return false;
  }
  if (chain.offsets.size() > 8) {
    *error = "a pointer chain has at most 8 steps";
    return false;
  }
  *out = std::move(chain);
  return true;
}

bool ResolveChain(const PointerChain& chain,
                  const std::function<bool(uint32_t adr, uint32_t* word)>& read_word, uint32_t* out) {
  uint32_t at = chain.base;
  for (uint32_t off : chain.offsets) {
    uint32_t word = 0;
    // The address is checked before it is read, and the word before its offset is added. The sum
    // waits for the next turn or the check after the loop: 801ffff0 + 20 = 80200010 is refused
    // there.
    if (!InRam(at) || !read_word(at, &word) || !InRam(word)) return false;
    at = word + off;
  }
  if (!InRam(at)) return false;
  *out = at;
  return true;
}

}  // namespace memkite
