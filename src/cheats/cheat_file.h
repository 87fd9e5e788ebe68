// SPDX-License-Identifier: MIT
// Cheat lists as people exchange them, read and written in three formats,
// which a file's content tells apart:
//
//   plain       a name line, then its code lines, a blank line between
//               cheats; "#" and ";" begin comment lines.
//   sectioned   "[Name]" ("[*Name]": on), then its lines: codes, the keys
//               Type, Activation, Option (NAME:VALUE, hex), OptionRange
//               (FIRST:LAST, hex), Author, Description, and this program's
//               Chosen (the value picked for the '?' digits); ";" and "#"
//               comments. A '\' in a name groups cheats in menus.
//   key-value   "cheats = N", then per cheat K (from 0) cheatK_desc = "...",
//               cheatK_code = "..." (the code words joined by '+', ';', ':',
//               '-', ',' or blanks) and cheatK_enable = true|false; other
//               cheatK_ keys are left alone.
//
// A file is read whole and never refused for a line: a line that is not
// understood is reported with its number and its cheat, and that cheat is
// kept but cannot be switched on; the rest loads.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "cheats/cheat.h"

namespace memkite {

enum class CheatFormat { kPlain, kSectioned, kKeyValue };
// "plain", "sectioned", "key-value".
const char* CheatFormatName(CheatFormat format);
// The name (or "ini" for sectioned, "kv" for key-value); false when unknown.
bool ParseCheatFormat(std::string_view name, CheatFormat* format);

// Key-value when a line is "cheats = N" or a "cheatK_" key; sectioned when a
// line is "[...]"; plain otherwise.
CheatFormat DetectCheatFormat(std::string_view text);

struct CheatFileRead {
  CheatFormat format = CheatFormat::kPlain;
  std::vector<Cheat> cheats;
  // "line N (cheat "NAME"): reason", or "line N: reason" outside a cheat, in
  // file order.
  std::vector<std::string> problems;
};

// Reads a list in the format its content shows.
CheatFileRead ReadCheats(std::string_view text);
// The list's text in `format`. Plain and key-value lists carry no options,
// authors or descriptions (the '?' digits stay in the lines); plain lists no
// on/off state.
std::string WriteCheats(const std::vector<Cheat>& cheats, CheatFormat format);
// What a list of `format` cannot keep of the cheat that changes how it runs
// or is switched on once read back: "Activation = Manual" (it would be held)
// and "its options" (named choices or a range for its '?' digits, and the
// value chosen). Empty when the format keeps all of it, as sectioned does.
std::vector<std::string> LostInFormat(const Cheat& cheat, CheatFormat format);

// ReadCheats over the file at `path`. On failure (missing, unreadable, not a
// regular file) returns false with a message naming the file.
bool LoadCheatFile(const std::string& path, CheatFileRead* out, std::string* error);
// Writes the list through a temporary file and a rename. On failure returns
// false with a message.
bool SaveCheatFile(const std::string& path, const std::vector<Cheat>& cheats, CheatFormat format,
                   std::string* error);

// The default cheat file beside the watch file for the same link:
// DATA/memkite/NAME.cheats (see DefaultWatchPath). Empty when no folder is
// known.
std::string DefaultCheatPath(const char* xdg_data_home, const char* home, const char* link);

}  // namespace memkite
