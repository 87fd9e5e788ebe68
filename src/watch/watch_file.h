// SPDX-License-Identifier: MIT
// The watch list on disk: a plain text file, one entry a line.
//
//   # comment, and blank lines, are skipped
//   ADDRESS TYPE [MARK] [NAME]
//
// ADDRESS is hex (with or without "$" or "0x") or a pointer chain written
// without blanks ("[800a1234]+10->[..]+4", found afresh at every read and
// lock round), TYPE one of u8 s8 u16 s16 u32
// s32. MARK is "-" (not locked) or "=VALUE" (locked at VALUE: decimal, or hex
// with "$" or "0x"); without it the entry is not locked. NAME is the rest of
// the line, blanks inside it kept. Fields are separated by blanks or tabs;
// lines may end in CR LF. The program always writes the mark, so a name that
// begins with "-" or "=" comes back as it was.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "watch/watch_list.h"

namespace memkite {

// The file's text for `entries`, with a comment line at the top.
std::string FormatWatchFile(const std::vector<WatchEntry>& entries);
// Parses a whole file. On success returns true with the entries in *out; on
// failure returns false with "line N: reason" for the first bad line in
// *error (and how many more there are) and leaves *out as it was.
bool ParseWatchFile(std::string_view text, std::vector<WatchEntry>* out, std::string* error);

// Writes the list to `path` (through a temporary file and a rename; the
// folder is made when missing). On failure returns false with a message.
bool SaveWatchFile(const std::string& path, const std::vector<WatchEntry>& entries,
                   std::string* error);
// Reads the list from `path`. On success replaces *out; on failure (missing,
// unreadable, a bad line) returns false with a message naming the file and
// the line, and leaves *out as it was.
bool LoadWatchFile(const std::string& path, std::vector<WatchEntry>* out, std::string* error);

// The default watch file for a link: DATA/memkite/NAME.watch, where DATA is
// `xdg_data_home` when it is set to an absolute path, else `home`/.local/share,
// and NAME comes from the MEMKITE_LINK value `link` (null or empty: the card):
// for sim:FILE the RAM image's file name, else the value itself, with every
// character but letters, digits, '.', '-' and '_' made '_'. Empty when
// neither folder is known.
std::string DefaultWatchPath(const char* xdg_data_home, const char* home, const char* link);
// The default files' common part, DATA/memkite/NAME (as above, without the
// ending): the link's lists are NAME.watch and NAME.cheats there. Empty when
// neither folder is known.
std::string DefaultListStem(const char* xdg_data_home, const char* home, const char* link);

}  // namespace memkite
