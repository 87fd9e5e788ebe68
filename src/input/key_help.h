// SPDX-License-Identifier: MIT
// Key tables as the help overlay shows them.
#pragma once
#include <span>

#include "platform/keyboard.h"

namespace memkite {

// One line of help: the key (or keys) and what it does. `keys` names the key
// when it is not null; otherwise the line is for `code`, named by KeyName.
struct KeyHelp {
  KeyCode code;
  const char* keys;
  const char* help;
};

// The name of a key as the help shows it: "F1", "Up", "PgDn", "ESC",
// "Enter", "Backspace", or the typed character itself ("s", "?"). Never
// null; static storage.
const char* KeyName(KeyCode code);

// The label of a help line: `keys`, or the name of `code`.
inline const char* KeyLabel(const KeyHelp& k) { return k.keys != nullptr ? k.keys : KeyName(k.code); }

// The keys of the text, hex pattern and address fields.
std::span<const KeyHelp> FieldKeys();

}  // namespace memkite
