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
//
// A list saved in the format it was read in keeps the user's file: a cheat
// unchanged since it was read is written back as it stood (its keys,
// comments, blank lines, spelling), one switched or given another value
// changes only its on mark or its Chosen line, and the text before the first
// cheat stays; a cheat edited or made here is written out in full.
#pragma once
#include <memory>
#include <optional>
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

// The most problems a read keeps to report: a broken list of millions of
// lines must not become millions of lines of report (nor their memory).
inline constexpr size_t kShownProblems = 20;

struct CheatFileRead {
  CheatFormat format = CheatFormat::kPlain;
  std::vector<Cheat> cheats;
  // "line N (cheat "NAME"): reason", or "line N: reason" outside a cheat, in
  // line order: the first kShownProblems by line number. The names are as
  // the file has them: show them through ShownText.
  std::vector<std::string> problems;
  // Every problem found, those kept in `problems` too.
  size_t problem_count = 0;
};

// What a read keeps of a cheat's text (Cheat::source).
struct CheatSource {
  CheatFormat format = CheatFormat::kPlain;
  std::string text;     // its lines as they stand, up to the next cheat's
  std::string content;  // ContentKey of the cheat as read
  bool on = false;
  std::optional<uint32_t> chosen;
  size_t index = 0;           // its place in the file, from 0
  unsigned long number = 0;   // key-value: the K of its cheatK_ keys
  std::shared_ptr<const std::string> head;  // the file's text before its first cheat
};

// What a save writes of the cheat apart from its on mark and chosen value:
// equal for two cheats a save would write alike.
std::string ContentKey(const Cheat& cheat);
// Whether a save in `format` writes the cheat back from its text as read.
bool KeptAsRead(const Cheat& cheat, CheatFormat format);

// Reads a list in the format its content shows.
CheatFileRead ReadCheats(std::string_view text);
// The list's text in `format`. Plain and key-value lists carry no options,
// authors or descriptions (the '?' digits stay in the lines); plain lists no
// on/off state.
std::string WriteCheats(const std::vector<Cheat>& cheats, CheatFormat format);
// What a save of `now` in `format` would change of the list `saved` (as
// last loaded or saved), one entry a cheat: "NAME added", "NAME deleted",
// "NAME edited", "NAME switched on", "NAME switched off", "NAME: value 1F
// chosen"; only what the format keeps (a plain list no on/off, only a
// sectioned one the chosen value). Empty when a save would change nothing.
std::vector<std::string> CheatChanges(const std::vector<Cheat>& saved, const std::vector<Cheat>& now,
                                      CheatFormat format);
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
