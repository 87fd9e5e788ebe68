// SPDX-License-Identifier: MIT
#include "platform/line_editor/completion.h"

#include <dirent.h>

#include <algorithm>

namespace memkite {

namespace {

// Works out what the last word of a command line can become. CompleteLine cuts the line after its
// last blank, has ParseUsage take each usage line apart, counts the word's place among the
// arguments and hands that place to AddPlace, which matches literals, given words, command names
// or listed files. All usages with the same command name add to one candidate vector, which is
// sorted and rid of repeats at the end. Matching is by prefix and case-sensitive.
struct Option {
  std::string name;
  bool takes_value = false;
};

// One usage line taken apart.
struct Usage {
  std::string name;
  std::vector<std::string> places;  // placeholders and literals, in order
  // Speaks for the last entry of `places`: each new place overwrites it, so a repeat further left
  // is forgotten.
  bool last_repeats = false;
  std::vector<Option> options;
};

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) out.emplace_back(text.substr(start, i - start));
  }
  return out;
}

Usage ParseUsage(const std::string& line) {
  Usage u;
  const std::vector<std::string> tokens = Words(line);
  if (tokens.empty()) return u;
  u.name = tokens[0];
  for (size_t i = 1; i < tokens.size(); ++i) {
    std::string t = tokens[i];
    // Has to be read before the brackets are stripped: in "[--force]" the bracket closes on the
    // option itself, so no value follows, while "[--timeout MS]" leaves it open and MS is the
    // value.
    const bool closes = !t.empty() && t.back() == ']';
    t.erase(std::remove(t.begin(), t.end(), '['), t.end());
    t.erase(std::remove(t.begin(), t.end(), ']'), t.end());
    bool repeats = false;
    // The brackets are gone by now, so "[VALUE...]" ends in its dots here. A bare "..." is too
    // short to match and stays a place of its own.
    if (t.size() > 3 && t.compare(t.size() - 3, 3, "...") == 0) {
      t.resize(t.size() - 3);
      repeats = true;
    }
    if (t.rfind("--", 0) == 0) {
      Option o{t, false};
      // "--name VALUE" or "[--name VALUE]": the next word is the option's value.
      if (!closes && i + 1 < tokens.size() && tokens[i + 1].rfind("--", 0) != 0 &&
          tokens[i + 1].find('[') == std::string::npos) {
        o.takes_value = true;
        // Steps over the value so that it does not become a place as well: "watch ADDR TYPE
        // --every MS" has two places, ADDR and TYPE.
        ++i;
      }
      u.options.push_back(o);
      continue;
    }
    u.places.push_back(t);
    u.last_repeats = repeats;
  }
  return u;
}

// One lower-case letter makes a literal: "TYPE" is a placeholder, "on|off" is not. An empty string
// counts as a placeholder, since none_of holds for an empty range.
bool IsPlaceholder(const std::string& place) {
  return std::none_of(place.begin(), place.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

void AddMatching(const std::vector<std::string>& from, const std::string& prefix,
                 std::vector<std::string>* out) {
  for (const std::string& w : from) {
    if (w.compare(0, prefix.size(), prefix) == 0) out->push_back(w);
  }
}

void AddFiles(const std::string& word, const FolderLister& list, std::vector<std::string>* out) {
  const size_t slash = word.rfind('/');
  // The slash stays with the folder, so "sub/d" lists "sub/" and matches names against "d"; folder
  // + name then replaces the whole typed word, as in "sub/deeper/".
  const std::string folder = slash == std::string::npos ? "" : word.substr(0, slash + 1);
  const std::string prefix = slash == std::string::npos ? word : word.substr(slash + 1);
  for (const std::string& name : list(folder)) {
    if (name.empty() || (name[0] == '.' && (prefix.empty() || prefix[0] != '.'))) continue;
    if (name.compare(0, prefix.size(), prefix) == 0) out->push_back(folder + name);
  }
}

void AddPlace(const std::string& place, const std::string& word,
              const std::vector<CompletionWords>& words, const std::vector<std::string>& commands,
              const FolderLister& list, std::vector<std::string>* out) {
  if (!IsPlaceholder(place)) {
    std::vector<std::string> alternatives;
    size_t from = 0;
    for (;;) {
      const size_t bar = place.find('|', from);
      // Without a further bar the length is far too large and substr stops at the end of the text,
      // so "on|off" yields "on" and then "off".
      alternatives.push_back(place.substr(from, bar - from));
      if (bar == std::string::npos) break;
      from = bar + 1;
    }
    AddMatching(alternatives, word, out);
    return;
  }
  if (place == "COMMAND") AddMatching(commands, word, out);
  if (place.find("FILE") != std::string::npos) AddFiles(word, list, out);
  for (const CompletionWords& w : words) {
    if (w.placeholder == place) AddMatching(w.words, word, out);
  }
}

}  // namespace

Completion CompleteLine(std::string_view line, const std::vector<std::string>& usage_lines,
                        const std::vector<CompletionWords>& words, const FolderLister& list) {
  Completion c;
  size_t start = line.size();
  while (start > 0 && line[start - 1] != ' ' && line[start - 1] != '\t') --start;
  c.start = start;
  const std::string word(line.substr(start));
  const std::vector<std::string> before = Words(line.substr(0, start));

  std::vector<Usage> usages;
  std::vector<std::string> commands;
  for (const std::string& u : usage_lines) {
    usages.push_back(ParseUsage(u));
    commands.push_back(usages.back().name);
  }
  std::vector<std::string>& out = c.candidates;
  if (before.empty()) {
    AddMatching(commands, word, &out);
  } else {
    for (const Usage& u : usages) {
      if (u.name != before[0]) continue;
      if (word.rfind("--", 0) == 0) {
        for (const Option& o : u.options) AddMatching({o.name}, word, &out);
        continue;
      }
      // The place of the word: the words before it that are not options or
      // an option's value.
      size_t place = 0;
      bool value_next = false;
      for (size_t i = 1; i < before.size(); ++i) {
        if (value_next) {
          value_next = false;
          continue;
        }
        // Options are looked up in this usage only. One that it does not list is counted as a
        // place, and so is its value, which can push the word past the places of that usage.
        const auto o = std::find_if(u.options.begin(), u.options.end(),
                                    [&](const Option& x) { return x.name == before[i]; });
        if (o != u.options.end()) {
          value_next = o->takes_value;
          continue;
        }
        // For "watch 80001000 --every 50 u", in the usage that has --every, only 80001000 is
        // counted; place is 1 and the word is matched as a TYPE.
        ++place;
      }
      if (value_next || u.places.empty()) continue;
      if (place >= u.places.size()) {
        if (!u.last_repeats) continue;
        // "first u16 = 1 2 " counts four words before the cursor, but the usage has three places;
        // the repeating VALUE at index 2 stands in.
        place = u.places.size() - 1;
      }
      AddPlace(u.places[place], word, words, commands, list, &out);
    }
  }
  std::sort(out.begin(), out.end());
  // unique() removes only neighbouring repeats, so it relies on the sort before it.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return c;
}

std::string CommonPrefix(const std::vector<std::string>& candidates) {
  if (candidates.empty()) return {};
  std::string prefix = candidates[0];
  for (const std::string& s : candidates) {
    size_t n = 0;
    while (n < prefix.size() && n < s.size() && prefix[n] == s[n]) ++n;
    // The prefix can only shrink, so one pass is enough: "u16" against "u32" leaves "u", which
    // "u8" then keeps.
    prefix.resize(n);
  }
  return prefix;
}

std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool is_dir = e->d_type == DT_DIR;
    // The entry type may be unknown, or a link that says nothing of its target. Trying to open it
    // as a folder settles both; a folder that cannot be opened is listed as a file. The path is
    // joined without a separator, so a non-empty `folder` must end in '/'.
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      DIR* sub = opendir(((folder.empty() ? "" : folder) + name).c_str());
      is_dir = sub != nullptr;
      if (sub != nullptr) closedir(sub);
    }
    names.push_back(is_dir ? name + "/" : name);
  }
  closedir(dir);
  return names;
}

}  // namespace memkite
