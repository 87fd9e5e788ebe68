// SPDX-License-Identifier: MIT
#include "hunt/candidate_ref.h"

#include "platform/number_text.h"

namespace memkite {

namespace {

// A candidate number, 1 to 19 decimal digits. Returns false for anything else.
bool ParseRank(std::string_view text, uint64_t* n) {
  // Nineteen digits reach at most 9999999999999999999, below 2^64 (about 1.8e19), so the sum below
  // cannot wrap; a twentieth digit could make it.
  if (text.empty() || text.size() > 19) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  *n = v;
  return true;
}

// The 1-based numbers of the candidates `name` (after the "@") names:
// [*from, *to]; "all" gives [1, UINT64_MAX]. Returns false when it names none.
bool ParseCandidateName(std::string_view name, uint64_t* from, uint64_t* to) {
  // The upper end is open here because the hunt is not known yet; ResolveAddressWord puts the
  // count in its place.
  if (name == "all") {
    *from = 1;
    *to = UINT64_MAX;
    return true;
  }
  const size_t dots = name.find("..");
  if (dots == std::string_view::npos) {
    if (!ParseRank(name, from)) return false;
    *to = *from;
    return true;
  }
  // The split is at the first "..", so "1...2" gives "1" and ".2", and the dot makes the second
  // part fail. An empty side, as in "1..", fails in ParseRank too.
  return ParseRank(name.substr(0, dots), from) && ParseRank(name.substr(dots + 2), to);
}

}  // namespace

bool ResolveAddressWord(std::string_view word, const Hunt& hunt, uint64_t max_all,
                        AddressTargets* out, std::string* error) {
  const std::string text(word);
  if (!IsCandidateWord(word)) {
    uint64_t adr = 0;
    if (!ParseHexDigits(StripHexPrefix(word), 8, 0xFFFFFFFF, &adr)) {
      *error = "the address " + Quoted(text) +
               " is not a hex number from 0 to ffffffff (or @N, @N..M, @all)";
      return false;
    }
    *out = AddressTargets{{static_cast<uint32_t>(adr)}, {}};
    return true;
  }
  uint64_t from = 0, to = 0;
  const bool all = word.substr(1) == "all";
  if (!ParseCandidateName(word.substr(1), &from, &to)) {
    *error = Quoted(text) +
             " names no candidate: @1 is the first that `list` shows, @2..5 the second to the "
             "fifth, @all every one";
    return false;
  }
  if (!hunt.active()) {
    *error = text + ": no hunt under way (`first` starts one)";
    return false;
  }
  const uint64_t count = hunt.count();
  if (count == 0) {
    *error = text + ": the hunt has no candidates left (`undo` goes back a scan)";
    return false;
  }
  // The count is at least 1 here, so "@all" passes the two range checks below and only `max_all`
  // can still refuse it.
  if (all) to = count;
  if (from > to) {
    *error = text + ": the first candidate of a range comes before the last (@2..5)";
    return false;
  }
  // With from <= to settled, these two tests bound both ends. "@0" parses as a number and is
  // refused here.
  if (from == 0 || to > count) {
    *error = text + ": the candidates are @1 to @" + std::to_string(count);
    return false;
  }
  // Cannot wrap, as 1 <= from <= to <= count by now.
  if (to - from + 1 > max_all) {
    *error = text + " is " + std::to_string(to - from + 1) + " candidates, more than " +
             std::to_string(max_all) + " at once: narrow the hunt first";
    return false;
  }
  // Filled aside and moved out when complete, which keeps *out untouched on every failure above.
  AddressTargets t;
  // From numbers counted from 1 to ranks counted from 0: @2..3 gives the ranks 1 and 2.
  for (uint64_t r = from - 1; r < to; ++r) {
    t.ranks.push_back(r);
    t.addresses.push_back(hunt.AddressAt(r));
  }
  *out = std::move(t);
  return true;
}

bool ResolveOneAddress(std::string_view word, const Hunt& hunt, const char* what, uint32_t* out,
                       std::string* error) {
  if (!IsCandidateWord(word)) {
    uint64_t adr = 0;
    if (!ParseHexDigits(StripHexPrefix(word), 8, 0xFFFFFFFF, &adr)) {
      *error = std::string(what) + " " + Quoted(word) +
               " is not a hex number from 0 to ffffffff (or @N)";
      return false;
    }
    *out = static_cast<uint32_t>(adr);
    return true;
  }
  AddressTargets t;
  // No limit on the count, so that a word naming several candidates gets the message below, which
  // names the slot, and not the advice to narrow the hunt.
  if (!ResolveAddressWord(word, hunt, UINT64_MAX, &t, error)) return false;
  if (t.addresses.size() != 1) {
    *error = std::string(word) + " names " + std::to_string(t.addresses.size()) +
             " candidates; " + what + " is one (@N)";
    return false;
  }
  *out = t.addresses[0];
  return true;
}

}  // namespace memkite
