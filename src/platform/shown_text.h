// SPDX-License-Identifier: MIT
// Text that came from a file or a client (cheat, watch and snapshot names, a
// list's lines, monitor commands), made safe to show: a terminal, the log or
// a debugger must never be driven by it, and one event stays one line.
#pragma once
#include <string>
#include <string_view>

namespace memkite {

// `text` with every control character written out: \n, \r, \t and \e for
// those four, \xHH for the other C0 controls, DEL and the C1 controls (as a
// lone byte or as UTF-8), and \xHH for each byte that is not part of a
// well-formed UTF-8 character. Everything else (printable ASCII, the
// backslash, well-formed UTF-8) stays as it is.
std::string ShownText(std::string_view text);

// The same for a text of lines: each line through ShownText, the line
// breaks ("\n") kept.
std::string ShownLines(std::string_view text);

}  // namespace memkite
