// SPDX-License-Identifier: MIT
// Tab completion of a command line, read from the commands' usage lines, so
// that what completes and what `help` shows can never differ. Pure: the
// folders are listed through a function the caller gives.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace memkite {

// The words a placeholder of the usage lines stands for ("TYPE": u8 s8 ...).
struct CompletionWords {
  std::string placeholder;
  std::vector<std::string> words;
};

// The names in `folder` ("" is the current one): folders with a '/' after
// their name, files as they are. Empty when it cannot be read.
using FolderLister = std::function<std::vector<std::string>(const std::string& folder)>;

struct Completion {
  size_t start = 0;                     // where the word being completed begins in the line
  std::vector<std::string> candidates;  // sorted, no repeats; each replaces line[start..end)
};

// The candidates for the last word of `line` (the text before the cursor).
//
// Usage lines are "NAME ARG ARG...", as `help` prints them: upper-case
// placeholders, lower-case literals (a|b for either), [ ] around what may be
// left out, "..." after what repeats, "--name" options, "--name VALUE" an
// option that takes the next word. The first word completes to the commands'
// names; a word that starts with "--" to the command's options; any other word
// to what the usages have at its place (options and their values are not
// counted): the words given for that placeholder, the commands' names for
// COMMAND, the file names under the word's folder for a placeholder with FILE
// in its name. A repeated last placeholder ("VALUE...") covers every later
// place. Nothing to offer: no candidates.
Completion CompleteLine(std::string_view line, const std::vector<std::string>& usages,
                        const std::vector<CompletionWords>& words, const FolderLister& list);

// The longest text that every candidate starts with.
std::string CommonPrefix(const std::vector<std::string>& candidates);

// The real FolderLister: the folder's entries but "." and "..".
std::vector<std::string> ListFolder(const std::string& folder);

}  // namespace memkite
