// SPDX-License-Identifier: MIT
// Patches of the console's code: words replaced in RAM with the words they
// replaced kept, switched off and on, undone only while the console still
// holds what was written; kept in a file of their own and exported as cheat
// codes.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "link/link.h"

namespace memkite {

struct Patch {
  uint32_t address = 0;
  uint32_t original = 0;     // the word the console held before
  uint32_t replacement = 0;  // the word the patch writes
  bool on = true;            // the console holds replacement (else original)
};

class PatchList {
 public:
  // Patches the word at `address` (a multiple of 4): reads it, then writes
  // `replacement` (one read and one write command, the console halted in
  // between, then one resume unless frozen). A patch already there is
  // changed in place and keeps its original, once the console is seen to
  // hold what it last wrote. On failure returns false with the reason in
  // *error and leaves the console and the list as they were (a wrong answer
  // from the console is the caller's to check).
  bool Apply(Link& link, uint32_t address, uint32_t replacement, std::string* error);
  // Switches the patch at `address` off (writes its original back) or on
  // (writes its replacement), refusing, as Undo does, when the console no
  // longer holds the word the patch left there.
  bool Switch(Link& link, uint32_t address, bool on, std::string* error);
  // Puts the original back and drops the patch. Refused (false, the reason
  // in *error, nothing written) when the console does not hold the word the
  // patch wrote: the game overwrote the code or moved it. A patch switched
  // off is dropped without a read or a write.
  bool Undo(Link& link, uint32_t address, std::string* error);

  // Takes in the patches of `other` at addresses this list has none at,
  // without touching the console (a loaded hunt session's: this list's own
  // say what this run wrote). Returns how many were added.
  size_t AddMissing(const PatchList& other);

  const std::vector<Patch>& patches() const { return patches_; }
  const Patch* Find(uint32_t address) const;
  bool empty() const { return patches_.empty(); }

  // The list as its file holds it: a header line, then one line per patch,
  // "ADDR ORIGINAL NEW on|off" in hex.
  std::string Text() const;
  // Reads Text()'s form. On success replaces the list (without touching
  // the console) and returns true; on failure false with the line at fault
  // in *error, the list left as it was.
  bool ParseText(std::string_view text, std::string* error);
  // The patches that are on as a plain cheat list: one cheat per patch, its
  // word as two 16-bit writes (type 80). A patch outside main RAM cannot be
  // a code: it is named in *left_out and not exported.
  std::string CheatList(std::vector<uint32_t>* left_out) const;

 private:
  Patch* FindMutable(uint32_t address);
  // One read of the word at `address`, the console left halted.
  static uint32_t ReadWord(Link& link, uint32_t address);
  // Writes the word, then resumes unless frozen.
  static void WriteWord(Link& link, uint32_t address, uint32_t word);
  static void RunOn(Link& link);

  std::vector<Patch> patches_;
};

}  // namespace memkite
