// SPDX-License-Identifier: MIT
#include "hunt/candidate_ref.h"

#include "platform/number_text.h"

namespace memkite {

bool ResolveAddressWord(std::string_view word, const Hunt& hunt, uint64_t max_all,
                        AddressTargets* out, std::string* error) {
  const std::string text(word);
  if (!IsCandidateWord(word)) {
    uint64_t adr = 0;
    if (!ParseHexDigits(StripHexPrefix(word), 8, 0xFFFFFFFF, &adr)) {
      *error = "the address " + Quoted(text) + " is not a hex number from 0 to ffffffff (or @N, @all)";
      return false;
    }
    *out = AddressTargets{{static_cast<uint32_t>(adr)}, {}};
    return true;
  }
  const std::string_view name = word.substr(1);
  uint64_t n = 0;
  const bool all = name == "all";
  if (!all) {
    bool digits = !name.empty() && name.size() <= 19;
    for (char c : name) digits = digits && c >= '0' && c <= '9';
    if (!digits) {
      *error = Quoted(text) + " names no candidate: @1 is the first that `list` shows, @all every one";
      return false;
    }
    for (char c : name) n = n * 10 + static_cast<uint64_t>(c - '0');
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
  AddressTargets t;
  if (all) {
    if (count > max_all) {
      *error = "@all is " + std::to_string(count) + " candidates, more than " +
               std::to_string(max_all) + " at once: narrow the hunt first";
      return false;
    }
    for (uint64_t r = 0; r < count; ++r) t.ranks.push_back(r);
  } else {
    if (n == 0 || n > count) {
      *error = text + ": the candidates are @1 to @" + std::to_string(count);
      return false;
    }
    t.ranks.push_back(n - 1);
  }
  for (uint64_t r : t.ranks) t.addresses.push_back(hunt.AddressAt(r));
  *out = std::move(t);
  return true;
}

}  // namespace memkite
