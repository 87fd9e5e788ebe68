// SPDX-License-Identifier: MIT
#include "app/diff_mode.h"

#include <string>

#include "memory/dump_diff.h"

namespace memkite {

// Formats the whole diff in memory before writing any of it, so a dump that fails to load leaves
// `out` empty.
int RunDiffMode(const Options& options, CardAccess& rights, std::FILE* out, bool colour) {
  std::string error;
  // No link is opened, so no right is needed at all.
  const Privilege who = rights.Who();
  if (who.elevated && !who.real_root && !rights.Drop(&error)) {
    std::fprintf(stderr, "memkite: %s\n", error.c_str());
    return 1;
  }
  ImageSource a, b;
  if (!LoadImage(options.diff_a, 0x80000000, &a, &error) ||
      !LoadImage(options.diff_b, 0x80000000, &b, &error)) {
    std::fprintf(stderr, "memkite: %s\n", error.c_str());
    return 2;
  }
  DiffSummary summary;
  const std::string text = FormatDiff(a, b, colour, &summary);
  // Buffered bytes may fail only at the flush, so both calls are checked.
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0) {
    std::fprintf(stderr, "memkite: cannot write the results to standard output\n");
    return 2;
  }
  // A 32-byte cut of a 64-byte dump has no changed byte, yet the lengths give 1.
  return summary.bytes == 0 && !summary.lengths_differ ? 0 : 1;
}

}  // namespace memkite
