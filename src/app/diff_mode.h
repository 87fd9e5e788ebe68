// SPDX-License-Identifier: MIT
// memkite --diff A B: two dumps compared, no console.
#pragma once
#include <cstdio>

#include "app/link_choice.h"
#include "app/options.h"

namespace memkite {

// Prints the changes from dump A to dump B to `out` (coloured when `colour`)
// and returns the exit status: 0 when the dumps are the same, 1 when a byte
// or the length differs, 2 when a dump cannot be read or the results cannot
// be written. A program with more rights than its user (setuid, a
// capability) gives them up through `rights` before it opens either dump, so
// it reads only what its user could; when that fails: status 1, nothing read.
int RunDiffMode(const Options& options, CardAccess& rights, std::FILE* out, bool colour);

}  // namespace memkite
