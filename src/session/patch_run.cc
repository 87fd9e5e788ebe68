// SPDX-License-Identifier: MIT
#include "session/patch_run.h"

#include "code/instruction.h"
#include "platform/number_text.h"

namespace memkite {

// Patches a word of code or puts it back through the patch list, and words the result. Both
// functions note the link's count of mismatches, let the list do the work, and fail if the count
// has grown, even when the list reported success. After such a failure RAM and the list may
// already have changed.
bool PatchCode(PatchList& patches, Link& link, uint32_t address, uint32_t word, std::string* message) {
  const uint64_t before = link.mismatches();
  if (!patches.Apply(link, address, word, message)) return false;
  if (link.mismatches() != before) {
    *message = kPatchWrongAnswer;
    return false;
  }
  // The patch holds the word first found at the address, so patching it a second time still names
  // the game's instruction and not the earlier patch.
  const Patch* p = patches.Find(address);
  *message = "patched " + DollarHex8(address) + " (was " +
             InstructionLine(FormatInstruction(Decode(p->original, address))) + ")";
  return true;
}

bool UnpatchCode(PatchList& patches, Link& link, uint32_t address, std::string* message) {
  const uint64_t before = link.mismatches();
  if (!patches.Undo(link, address, message)) return false;
  if (link.mismatches() != before) {
    *message = kPatchWrongAnswer;
    return false;
  }
  *message = "unpatched " + DollarHex8(address);
  return true;
}

}  // namespace memkite
