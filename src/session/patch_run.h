// SPDX-License-Identifier: MIT
// The console's code patched as the user drives it: one verb each, the same
// for the code screen's n and a (patch) and z (undo) and for the command
// mode's `patch` and `unpatch`. The front end finds the address and the word
// (the screen: the cursor's, a nop or the instruction typed; the command:
// the words given) and shows or prints the outcome; the verb reads the word
// there, writes, keeps the patch list, and words the outcome. A wrong answer
// goes to the link's observer as every command's does, and fails the verb.
#pragma once
#include <cstdint>
#include <string>

#include "code/patch_list.h"
#include "link/link.h"

namespace memkite {

// What a verb says when the console answered wrong while it ran.
inline constexpr char kPatchWrongAnswer[] = "the console answered wrong";

// Writes `word` over the instruction at `address` and keeps the patch (the
// word found there first is what an undo puts back). Returns true with
// "patched $ADDR (was INSTRUCTION)" in *message. Returns false with the
// list's reason (an address not a multiple of 4; a word the game changed
// since the patch was made), nothing written; or with kPatchWrongAnswer when
// the link saw a wrong answer.
bool PatchCode(PatchList& patches, Link& link, uint32_t address, uint32_t word, std::string* message);

// Puts back the word the patch at `address` found and drops the patch.
// Returns true with "unpatched $ADDR" in *message; false with the list's
// reason (no patch there; the word the patch left was changed by the game),
// the patch kept; or with kPatchWrongAnswer as PatchCode.
bool UnpatchCode(PatchList& patches, Link& link, uint32_t address, std::string* message);

}  // namespace memkite
