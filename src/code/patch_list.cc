// SPDX-License-Identifier: MIT
#include "code/patch_list.h"

#include <algorithm>
#include <cstdio>

#include "code/instruction.h"
#include "platform/hex_text.h"
#include "platform/number_text.h"  // Hex8
#include "platform/text_lines.h"

namespace memkite {
namespace {

// Keeps a list of code words replaced in the console's RAM, and turns it into text, back again,
// and into a cheat list. Apply, Switch and Undo compare the word now in RAM with the one the list
// expects before they overwrite a patched address, and change the list only after the write. A
// read leaves the console halted, so each path ends either in a write or in RunOn. The text
// functions and AddMissing touch only the list, so the console may differ from it afterwards.
std::string Describe(uint32_t word, uint32_t address) {
  return InstructionLine(FormatInstruction(Decode(word, address)));
}

bool HexField(std::string_view text, uint32_t* v) {
  uint64_t value = 0;
  if (!ParseHexDigits(text, 8, 0xFFFFFFFFu, &value)) return false;
  *v = static_cast<uint32_t>(value);
  return true;
}

// The returned views point into the caller's text. The last word ends at npos, so the loop must
// stop before remove_prefix is called with it.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  while (true) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    line.remove_prefix(start);
    size_t end = line.find_first_of(" \t");
    words.push_back(line.substr(0, end));
    if (end == std::string_view::npos) break;
    line.remove_prefix(end);
  }
  return words;
}

constexpr char kHeader[] = "# memkite patches: ADDR ORIGINAL NEW on|off";

}  // namespace

// The pointer goes into the vector's storage, so any push_back or erase on patches_ makes it
// stale.
Patch* PatchList::FindMutable(uint32_t address) {
  auto it = std::find_if(patches_.begin(), patches_.end(), [&](const Patch& p) { return p.address == address; });
  return it == patches_.end() ? nullptr : &*it;
}

const Patch* PatchList::Find(uint32_t address) const {
  return const_cast<PatchList*>(this)->FindMutable(address);
}

// The console's words are little-endian: 0x24020001 arrives as 01 00 02 24.
uint32_t PatchList::ReadWord(Link& link, uint32_t address) {
  uchar bytes[4] = {};
  GetRamArea(link, static_cast<int32_t>(address), 4, bytes);
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void PatchList::WriteWord(Link& link, uint32_t address, uint32_t word) {
  const uchar bytes[4] = {static_cast<uchar>(word), static_cast<uchar>(word >> 8),
                          static_cast<uchar>(word >> 16), static_cast<uchar>(word >> 24)};
  SendRamArea(link, static_cast<int32_t>(address), 4, bytes);
}

void PatchList::RunOn(Link& link) {
  if (link.resume() != 0) ResumePSX(link);
}

bool PatchList::Apply(Link& link, uint32_t address, uint32_t replacement, std::string* error) {
  // Tested before the first read, so a refusal here has not halted the console and needs no RunOn.
  if (address & 3) {
    *error = "$" + Hex8(address) + " is not a multiple of 4: an instruction lies at one";
    return false;
  }
  const uint32_t held = ReadWord(link, address);
  Patch* existing = FindMutable(address);
  if (existing) {
    // A patch switched off left its original in RAM, so that is the word to expect then.
    const uint32_t expected = existing->on ? existing->replacement : existing->original;
    if (held != expected) {
      RunOn(link);
      *error = "$" + Hex8(address) + " holds " + Hex8(held) + ", not the " + Hex8(expected) +
               " the patch left there: the game changed it";
      return false;
    }
  }
  WriteWord(link, address, replacement);
  if (existing) {
    existing->replacement = replacement;
    existing->on = true;
  } else {
    // The word read before the write becomes the original, the only copy from which Undo can
    // restore it.
    patches_.push_back({address, held, replacement, true});
  }
  return true;
}

bool PatchList::Switch(Link& link, uint32_t address, bool on, std::string* error) {
  Patch* p = FindMutable(address);
  if (!p) {
    *error = "no patch at $" + Hex8(address);
    return false;
  }
  // Nothing is read here, so success does not prove that RAM still holds the word.
  if (p->on == on) return true;
  const uint32_t expected = p->on ? p->replacement : p->original;
  const uint32_t held = ReadWord(link, address);
  if (held != expected) {
    // No write follows on this path, so the halt left by the read has to be ended here.
    RunOn(link);
    *error = "$" + Hex8(address) + " holds " + Hex8(held) + " (" + Describe(held, address) + "), not the " +
             Hex8(expected) + " the patch left there: the game overwrote or moved the code";
    return false;
  }
  WriteWord(link, address, on ? p->replacement : p->original);
  p->on = on;
  return true;
}

bool PatchList::Undo(Link& link, uint32_t address, std::string* error) {
  Patch* p = FindMutable(address);
  if (!p) {
    *error = "no patch at $" + Hex8(address);
    return false;
  }
  // When Switch refuses, the patch stays listed with its original. Switch never resizes the
  // vector, so p is still valid for the erase.
  if (p->on && !Switch(link, address, false, error)) return false;
  patches_.erase(patches_.begin() + (p - patches_.data()));
  return true;
}

size_t PatchList::AddMissing(const PatchList& other) {
  size_t added = 0;
  for (const Patch& p : other.patches_) {
    // Addresses compare as plain numbers, so 0x80010000 and 0xA0010000 count as two patches. The
    // search also sees patches added by this loop.
    if (Find(p.address) != nullptr) continue;
    patches_.push_back(p);
    ++added;
  }
  return added;
}

std::string PatchList::Text() const {
  std::string out = std::string(kHeader) + "\n";
  for (const Patch& p : patches_) {
    out += Hex8(p.address) + " " + Hex8(p.original) + " " + Hex8(p.replacement) + (p.on ? " on" : " off") + "\n";
  }
  return out;
}

bool PatchList::ParseText(std::string_view text, std::string* error) {
  // Filled apart from patches_, so a bad line halfway through leaves the current list whole.
  std::vector<Patch> list;
  size_t line_no = 0;
  while (!text.empty()) {
    std::string_view line = TakeLine(&text);
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The blank test comes first, as it keeps npos from being used as an index. The header that
    // Text writes is skipped here as a comment.
    if (line.find_first_not_of(" \t") == std::string_view::npos || line[line.find_first_not_of(" \t")] == '#') {
      continue;
    }
    std::vector<std::string_view> w = Words(line);
    Patch p;
    // The word count is checked first because the later tests index w[0] to w[3].
    if (w.size() != 4 || !HexField(w[0], &p.address) || !HexField(w[1], &p.original) ||
        !HexField(w[2], &p.replacement) || (w[3] != "on" && w[3] != "off") || (p.address & 3)) {
      *error = "line " + std::to_string(line_no) + " is not ADDR ORIGINAL NEW on|off (hex, ADDR a multiple of 4)";
      return false;
    }
    p.on = w[3] == "on";
    if (std::any_of(list.begin(), list.end(), [&](const Patch& q) { return q.address == p.address; })) {
      *error = "line " + std::to_string(line_no) + " patches $" + Hex8(p.address) + " a second time";
      return false;
    }
    list.push_back(p);
  }
  patches_ = std::move(list);
  return true;
}

std::string PatchList::CheatList(std::vector<uint32_t>* left_out) const {
  std::string out;
  for (const Patch& p : patches_) {
    if (!p.on) continue;
    // Dropping the top three bits gives the physical address: 0x80012344 becomes 0x00012344.
    const uint32_t ram = p.address & 0x1FFFFFFF;
    // Main RAM is 2 MB, seen through segments 0, 4 and 5 (KUSEG, KSEG0, KSEG1). 0xC0010000 has
    // segment 6 and is left out, though its masked address would fit.
    if (ram >= 0x00200000 || (p.address >> 29 != 0 && p.address >> 29 != 4 && p.address >> 29 != 5)) {
      left_out->push_back(p.address);
      continue;
    }
    if (!out.empty()) out += "\n";
    out += "Patch " + Hex8(p.address) + ": " + Describe(p.replacement, p.address) + "\n";
    char line[32];
    // The low half goes to the lower address. Replacement 0x24020001 at 0x80012344 gives "80012344
    // 0001", then "80012346 2402".
    std::snprintf(line, sizeof line, "80%06x %04x\n", ram, p.replacement & 0xFFFF);
    out += line;
    std::snprintf(line, sizeof line, "80%06x %04x\n", ram + 2, p.replacement >> 16);
    out += line;
  }
  return out;
}

}  // namespace memkite
