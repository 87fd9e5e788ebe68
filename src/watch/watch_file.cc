// SPDX-License-Identifier: MIT
#include "watch/watch_file.h"

#include <cstdio>

#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "platform/text_lines.h"

namespace memkite {

namespace {

// With '\r' among the blanks, Trim also removes a CR left at the end of a line.
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Returns a view into the caller's text without copying it; a string of blanks alone gives an
// empty view.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && Blank(s.back())) s.remove_suffix(1);
  return s;
}

// The next field of *rest, which then starts after the blanks that follow it.
std::string_view NextField(std::string_view* rest) {
  // Given "u16  =300 time left" this returns "u16" and leaves "=300 time left". At the end of the
  // line it returns an empty field, which is how ParseLine sees that a type or a mark is absent.
  size_t end = 0;
  while (end < rest->size() && !Blank((*rest)[end])) ++end;
  std::string_view field = rest->substr(0, end);
  rest->remove_prefix(end);
  while (!rest->empty() && Blank(rest->front())) rest->remove_prefix(1);
  return field;
}

// Takes the fields from left to right and fills *e as it goes, so after a failure *e may be half
// filled and the caller has to drop it.
bool ParseLine(std::string_view line, WatchEntry* e, std::string* error) {
  std::string_view rest = Trim(line);
  const std::string_view address = NextField(&rest);
  // The first character decides between the two address forms. For a chain, e->address keeps its
  // default.
  if (!address.empty() && address[0] == '[') {
    if (!ParseChain(address, &e->chain, error)) return false;
  } else if (!ParseAddress(address, &e->address)) {
    *error = "\"" + std::string(address) + "\" is not a hex address";
    return false;
  }
  const std::string_view type = NextField(&rest);
  if (type.empty()) {
    *error = "no type after the address (u8, s8, u16, s16, u32 or s32)";
    return false;
  }
  if (!ParseType(type, &e->type)) {
    *error = "\"" + std::string(type) + "\" is not a type (u8, s8, u16, s16, u32 or s32)";
    return false;
  }
  // Whether the next field is a mark shows only once it has been taken, so the position before it
  // is kept. For "80100014 u32 score of player 1", NextField takes "score", and going back here
  // puts it back in the name.
  std::string_view after_type = rest;
  const std::string_view mark = NextField(&rest);
  // Only a lone "-" is a mark, so "-x" begins a name. Every field that begins with "=" is read as
  // a lock value, and a bad one makes the whole line bad.
  if (mark == "-") {
    e->locked = false;
  } else if (!mark.empty() && mark[0] == '=') {
    std::string why;
    // The type must be known by now, because it sets the range the value is checked against.
    if (!ParseValue(mark.substr(1), e->type, &e->value, &why)) {
      *error = "lock value: " + why;
      return false;
    }
    e->locked = true;
  } else {
    rest = after_type;  // no mark: the name starts here
  }
  e->name = std::string(rest);
  return true;
}

}  // namespace

std::string FormatWatchFile(const std::vector<WatchEntry>& entries) {
  std::string text = "# MEMKITE watch list: address type -|=lock-value name\n";
  for (const WatchEntry& e : entries) {
    if (e.chain.empty()) {
      // Eight zero-padded digits and the closing NUL fit in 16 bytes. ParseAddress takes hex
      // without a prefix, so none is written.
      char address[16];
      std::snprintf(address, sizeof address, "%08x", static_cast<unsigned>(e.address));
      text += address;
    } else {
      text += FormatChain(e.chain, true);
    }
    text += ' ';
    text += TypeName(e.type);
    // The value is written as its type shows it: 0xFE locked as s8 becomes "=-2", which ParseValue
    // turns back into 0xFE. The value of an unlocked entry is not written, so it does not survive
    // a save and a load.
    text += e.locked ? " =" + FormatDecimal(e.value, e.type) : std::string(" -");
    if (!e.name.empty()) {
      text += ' ';
      text += e.name;
    }
    text += '\n';
  }
  return text;
}

bool ParseWatchFile(std::string_view text, std::vector<WatchEntry>* out, std::string* error) {
  // Entries gather here and move to *out only once the whole text has parsed, so a bad line near
  // the end cannot leave a partly replaced list.
  std::vector<WatchEntry> entries;
  std::string first_error;
  int bad = 0;
  int number = 0;
  while (!text.empty()) {
    const std::string_view line = TakeLine(&text);
    // Comments and blank lines count too, so the number matches what a text editor shows.
    ++number;
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    WatchEntry e;
    std::string why;
    if (!ParseLine(trimmed, &e, &why)) {
      // Only the first bad line is described; the loop goes on past it just to count the others.
      if (bad++ == 0) first_error = "line " + std::to_string(number) + ": " + why;
      continue;
    }
    entries.push_back(std::move(e));
  }
  if (bad != 0) {
    *error = first_error;
    if (bad > 1) *error += " (and " + std::to_string(bad - 1) + " more bad lines)";
    return false;
  }
  *out = std::move(entries);
  return true;
}

bool SaveWatchFile(const std::string& path, const std::vector<WatchEntry>& entries,
                   std::string* error) {
  const size_t slash = path.rfind('/');
  // A bare name such as "x.watch" has no folder part, and for "/x.watch" it is the root, so in
  // both cases there is no folder to make.
  if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash), error)) {
    return false;
  }
  return WriteFileAtomically(path, FormatWatchFile(entries), error);
}

bool LoadWatchFile(const std::string& path, std::vector<WatchEntry>* out, std::string* error) {
  std::string text;
  if (!ReadWholeFile(path, &text, error)) return false;
  // Parse messages know only the line number, so the path is put in front here. A message from
  // ReadWholeFile goes to the caller as it is.
  if (!ParseWatchFile(text, out, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

std::string DefaultListStem(const char* xdg_data_home, const char* home, const char* link) {
  const std::string folder = DataFolder(xdg_data_home, home);
  if (folder.empty()) return {};
  std::string name = (link != nullptr && link[0] != '\0') ? link : "card";
  // A bare "sim:" has no file name after it, so it is kept whole and ends up as "sim_".
  if (name.rfind("sim:", 0) == 0 && name.size() > 4) {
    name = name.substr(4);
    const size_t slash = name.rfind('/');
    // A path that ends in '/' leaves the name empty here; the check after the loop then makes it
    // "link".
    if (slash != std::string::npos) name = name.substr(slash + 1);
  }
  for (char& c : name) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-' || c == '_';
    // '/' is replaced as well, so a link value cannot add folders to the path:
    // "gdb:localhost:3333" becomes "gdb_localhost_3333".
    if (!keep) c = '_';
  }
  // The dots pass the loop above unchanged, but "." and ".." name folders and could not serve as a
  // file's stem.
  if (name.empty() || name == "." || name == "..") name = "link";
  return folder + "/" + name;
}

std::string DefaultWatchPath(const char* xdg_data_home, const char* home, const char* link) {
  const std::string stem = DefaultListStem(xdg_data_home, home, link);
  // An empty stem stays empty, so callers can tell "no folder known" from a real path; with the
  // ending added it would read ".watch".
  return stem.empty() ? stem : stem + ".watch";
}

}  // namespace memkite
