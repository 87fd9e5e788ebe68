// SPDX-License-Identifier: MIT
// Key tables as the help overlay shows them.
#include "input/key_help.h"

namespace memkite {
namespace {

// Turns key codes into printable names for the help overlay and holds the help lines for the field
// editors. KeyName searches the named keys first and then falls back to a table of one-character
// strings, so its results point to static storage and need no freeing.
struct Named {
  KeyCode code;
  const char* name;
};

constexpr Named kNames[] = {
    {key::kBackspace, "Backspace"}, {key::kEnter, "Enter"},  {key::kEsc, "ESC"},
    {' ', "Space"},                 {key::kF1, "F1"},        {key::kF2, "F2"},
    {key::kF3, "F3"},               {key::kF4, "F4"},        {key::kF5, "F5"},
    {key::kF6, "F6"},               {key::kF7, "F7"},        {key::kF8, "F8"},
    {key::kF9, "F9"},               {key::kF10, "F10"},      {key::kF11, "F11"},
    {key::kF12, "F12"},             {key::kUp, "Up"},        {key::kDown, "Down"},
    {key::kLeft, "Left"},           {key::kRight, "Right"},  {key::kPgUp, "PgUp"},
    {key::kPgDn, "PgDn"},           {key::kHome, "Home"},    {key::kEnd, "End"},
    {key::kIns, "Ins"},             {key::kDel, "Del"},      {'\t', "Tab"},
};

// Every typed character as a string of its own.
struct CharNames {
  // Each row is a character and its terminator, so a row serves directly as a C string: row 's'
  // holds "s".
  char s[256][2];
  constexpr CharNames() : s{} {
    for (int c = 0; c < 256; ++c) {
      s[c][0] = static_cast<char>(c);
      s[c][1] = '\0';
    }
  }
};
constexpr CharNames kChars;

// A null label leaves the naming to KeyName; a line covering several keys, such as Left/Right,
// brings its own label.
constexpr KeyHelp kFieldKeys[] = {
    {key::kLeft, "Left/Right", "move in the field"},
    {key::kEnter, nullptr, "accept (ends at cursor)"},
    {key::kEsc, nullptr, "cancel"},
    {key::kBackspace, nullptr, "erase left (pattern)"},
    {'-', nullptr, "wildcard ?? (hex pattern)"},
    {0, "0-9 a-f", "hex digits, either case"},
};

}  // namespace

const char* KeyName(KeyCode code) {
  for (const Named& n : kNames) {
    if (n.code == code) return n.name;
  }
  // Comes after the search so that space and tab get readable names instead of blanks.
  if (key::IsCharacter(code)) return kChars.s[code];
  return "?";
}

std::span<const KeyHelp> FieldKeys() { return kFieldKeys; }

}  // namespace memkite
