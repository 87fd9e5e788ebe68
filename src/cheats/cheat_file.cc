// SPDX-License-Identifier: MIT
#include "cheats/cheat_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

#include "platform/atomic_file.h"
#include "platform/number_text.h"
#include "watch/watch_file.h"

namespace memkite {

namespace {

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && Blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Calls `each(number, line)` for every line of `text`, numbered from 1, the
// line without its line break.
template <typename F>
void EachLine(std::string_view text, F each) {
  int number = 0;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    each(++number, text.substr(0, nl));
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
  }
}

// "KEY = VALUE": true with both trimmed when the line has a '=' after a key
// of letters, digits and '_'.
bool SplitKey(std::string_view line, std::string_view* key, std::string_view* value) {
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  const std::string_view k = Trim(line.substr(0, eq));
  if (k.empty()) return false;
  for (char c : k) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  *key = k;
  *value = Trim(line.substr(eq + 1));
  return true;
}

bool Hex32(std::string_view text, uint32_t* out) {
  uint64_t v;
  if (!ParseHexDigits(StripHexPrefix(Trim(text)), 8, 0xFFFFFFFF, &v)) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

std::string Hex(uint32_t v) {
  char text[12];
  std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(v));
  return text;
}

// Collects the cheats and the problems of one read.
class Reader {
 public:
  explicit Reader(CheatFileRead* out) : out_(*out) {}

  Cheat* Start(std::string name) {
    out_.cheats.emplace_back();
    out_.cheats.back().name = std::move(name);
    return &out_.cheats.back();
  }
  Cheat* current() { return out_.cheats.empty() || closed_ ? nullptr : &out_.cheats.back(); }
  void Close() { closed_ = true; }
  void Open() { closed_ = false; }

  // A problem on line `number` of `cheat` (may be null); with `breaks`, the
  // cheat cannot be switched on.
  void Problem(int number, Cheat* cheat, const std::string& why, bool breaks = true) {
    std::string text = "line " + std::to_string(number);
    if (cheat != nullptr) text += " (cheat \"" + cheat->name + "\")";
    out_.problems.push_back(text + ": " + why);
    if (breaks && cheat != nullptr && cheat->broken.empty()) {
      cheat->broken = "line " + std::to_string(number) + ": " + why;
    }
  }

  // A code line of `cheat`.
  void Code(int number, Cheat* cheat, std::string_view text) {
    CodeLine line;
    line.line = number;
    std::string why;
    if (!ParseCodeLine(text, &line, &why)) {
      Problem(number, cheat, why);
      return;
    }
    cheat->lines.push_back(line);
  }

 private:
  CheatFileRead& out_;
  bool closed_ = false;
};

void ReadPlain(std::string_view text, CheatFileRead* out) {
  Reader r(out);
  r.Close();
  int name_line = 0;
  auto no_codes = [&] {
    Cheat* c = r.current();
    if (c != nullptr && c->lines.empty() && c->broken.empty()) {
      r.Problem(name_line, nullptr, "\"" + c->name + "\" has no code lines (left out)", false);
      out->cheats.pop_back();
    }
  };
  EachLine(text, [&](int number, std::string_view raw) {
    const std::string_view line = Trim(raw);
    if (line.empty()) {
      no_codes();
      r.Close();  // a blank line ends a cheat
      return;
    }
    if (line[0] == '#' || line[0] == ';') return;
    if (LooksLikeCode(line)) {
      if (r.current() == nullptr) {
        r.Start("");
        r.Open();
      }
      r.Code(number, r.current(), line);
      return;
    }
    no_codes();  // a name right after a name: the first had no codes
    r.Start(std::string(line));
    r.Open();
    name_line = number;
  });
  no_codes();
}

void ReadSectioned(std::string_view text, CheatFileRead* out) {
  Reader r(out);
  r.Close();
  EachLine(text, [&](int number, std::string_view raw) {
    const std::string_view line = Trim(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') return;
    Cheat* c = r.current();
    if (line.front() == '[' && line.back() == ']') {
      std::string_view name = line.substr(1, line.size() - 2);
      const bool on = !name.empty() && name.front() == '*';
      if (on) name.remove_prefix(1);
      r.Start(std::string(name))->on = on;
      r.Open();
      return;
    }
    std::string_view key, value;
    if (!LooksLikeCode(line) && SplitKey(line, &key, &value)) {
      if (c == nullptr) {
        r.Problem(number, nullptr, "a key before the first [name] (left out)", false);
        return;
      }
      const std::string k = Lower(key);
      if (k == "type") {
        if (Lower(value) != "gameshark") r.Problem(number, c, "codes of type " + std::string(value) + " are not run (only Gameshark)");
      } else if (k == "activation") {
        c->activation = std::string(value);
      } else if (k == "author") {
        c->author = std::string(value);
      } else if (k == "description") {
        c->description = std::string(value);
      } else if (k == "option") {
        const size_t colon = value.rfind(':');
        CheatOption o;
        if (colon == std::string_view::npos || !Hex32(value.substr(colon + 1), &o.value)) {
          r.Problem(number, c, "an option is NAME:VALUE with a hex value", false);
          return;
        }
        o.name = std::string(Trim(value.substr(0, colon)));
        c->options.push_back(std::move(o));
      } else if (k == "optionrange") {
        const size_t colon = value.find(':');
        if (colon == std::string_view::npos || !Hex32(value.substr(0, colon), &c->range_first) ||
            !Hex32(value.substr(colon + 1), &c->range_last) || c->range_first > c->range_last) {
          r.Problem(number, c, "an option range is FIRST:LAST in hex", false);
          return;
        }
        c->has_range = true;
      } else if (k == "chosen") {
        uint32_t v;
        if (!Hex32(value, &v)) {
          r.Problem(number, c, "the chosen value is hex", false);
          return;
        }
        c->chosen = v;
      } else {
        r.Problem(number, c, "the key " + std::string(key) + " is not known (left out)", false);
      }
      return;
    }
    if (c == nullptr) {
      r.Problem(number, nullptr, "a line before the first [name] (left out)", false);
      return;
    }
    r.Code(number, c, line);
  });
}

// The code words of a key-value list's cheatK_code, as lines.
void KeyValueCodes(Reader& r, int number, Cheat* c, std::string_view value) {
  std::vector<std::string> words;
  std::string word;
  for (char ch : value) {
    if (ch == '+' || ch == ';' || ch == ':' || ch == '-' || ch == ',' || Blank(ch)) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += ch;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  // "80100028012C": a whole line in one word.
  std::vector<std::string> split;
  for (const std::string& w : words) {
    if (w.size() == 12 || w.size() == 16) {
      split.push_back(w.substr(0, 8));
      split.push_back(w.substr(8));
    } else {
      split.push_back(w);
    }
  }
  for (size_t i = 0; i < split.size(); i += 2) {
    if (i + 1 == split.size()) {
      r.Problem(number, c, "the word " + split[i].substr(0, 20) + " has no value after it");
      return;
    }
    r.Code(number, c, split[i] + " " + split[i + 1]);
  }
}

void ReadKeyValue(std::string_view text, CheatFileRead* out) {
  Reader r(out);
  long declared = -1;
  int declared_line = 0;
  std::map<unsigned long, Cheat> by_number;
  std::map<unsigned long, int> first_line;
  struct Pending {
    int number;
    unsigned long k;
    std::string value;
  };
  std::vector<Pending> codes;  // read once every desc is known, for the problems' names
  EachLine(text, [&](int number, std::string_view raw) {
    const std::string_view line = Trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') return;
    std::string_view key, value;
    if (!SplitKey(line, &key, &value)) {
      r.Problem(number, nullptr, "not a KEY = VALUE line (left out)", false);
      return;
    }
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    const std::string k = Lower(key);
    if (k == "cheats") {
      uint64_t n = 0;
      for (char ch : value) n = (ch >= '0' && ch <= '9' && n < 1000000000) ? n * 10 + static_cast<uint64_t>(ch - '0') : ~uint64_t{0};
      if (value.empty() || n == ~uint64_t{0}) {
        r.Problem(number, nullptr, "cheats = N takes a count", false);
        return;
      }
      declared = static_cast<long>(n);
      declared_line = number;
      return;
    }
    size_t d = 5;
    if (k.rfind("cheat", 0) != 0 || d >= k.size() || !std::isdigit(static_cast<unsigned char>(k[d]))) {
      r.Problem(number, nullptr, "the key " + std::string(key) + " is not known (left out)", false);
      return;
    }
    unsigned long n = 0;
    while (d < k.size() && std::isdigit(static_cast<unsigned char>(k[d])) && n < 100000000) n = n * 10 + static_cast<unsigned long>(k[d++] - '0');
    if (d >= k.size() || k[d] != '_') {
      r.Problem(number, nullptr, "the key " + std::string(key) + " is not known (left out)", false);
      return;
    }
    const std::string field = k.substr(d + 1);
    Cheat& c = by_number[n];
    first_line.emplace(n, number);
    if (field == "desc") {
      c.name = std::string(value);
    } else if (field == "code") {
      codes.push_back({number, n, std::string(value)});
    } else if (field == "enable") {
      const std::string v = Lower(value);
      c.on = v == "true" || v == "1";
    }  // other keys of the family are not this program's
  });
  for (const Pending& p : codes) KeyValueCodes(r, p.number, &by_number[p.k], p.value);
  for (auto& [n, c] : by_number) {
    if (declared >= 0 && n >= static_cast<unsigned long>(declared)) {
      r.Problem(first_line[n], &c, "cheat " + std::to_string(n) + " is past cheats = " + std::to_string(declared) +
                                       " (line " + std::to_string(declared_line) + "; left out)", false);
      continue;
    }
    out->cheats.push_back(std::move(c));
  }
  // The problems of the codes came first; keep them in line order.
  std::stable_sort(out->problems.begin(), out->problems.end(), [](const std::string& a, const std::string& b) {
    return std::stoi(a.substr(5)) < std::stoi(b.substr(5));
  });
}

}  // namespace

const char* CheatFormatName(CheatFormat format) {
  switch (format) {
    case CheatFormat::kPlain: return "plain";
    case CheatFormat::kSectioned: return "sectioned";
    case CheatFormat::kKeyValue: return "key-value";
  }
  return "?";
}

bool ParseCheatFormat(std::string_view name, CheatFormat* format) {
  const std::string n = Lower(name);
  if (n == "plain") {
    *format = CheatFormat::kPlain;
  } else if (n == "sectioned" || n == "ini") {
    *format = CheatFormat::kSectioned;
  } else if (n == "key-value" || n == "kv") {
    *format = CheatFormat::kKeyValue;
  } else {
    return false;
  }
  return true;
}

CheatFormat DetectCheatFormat(std::string_view text) {
  CheatFormat found = CheatFormat::kPlain;
  bool decided = false;
  EachLine(text, [&](int, std::string_view raw) {
    if (decided) return;
    const std::string_view line = Trim(raw);
    std::string_view key, value;
    if (SplitKey(line, &key, &value)) {
      const std::string k = Lower(key);
      if (k == "cheats" || (k.rfind("cheat", 0) == 0 && k.size() > 5 && std::isdigit(static_cast<unsigned char>(k[5])))) {
        found = CheatFormat::kKeyValue;
        decided = true;
        return;
      }
    }
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      found = CheatFormat::kSectioned;
      decided = true;
    }
  });
  return found;
}

CheatFileRead ReadCheats(std::string_view text) {
  CheatFileRead out;
  out.format = DetectCheatFormat(text);
  switch (out.format) {
    case CheatFormat::kPlain: ReadPlain(text, &out); break;
    case CheatFormat::kSectioned: ReadSectioned(text, &out); break;
    case CheatFormat::kKeyValue: ReadKeyValue(text, &out); break;
  }
  return out;
}

std::string WriteCheats(const std::vector<Cheat>& cheats, CheatFormat format) {
  std::string out;
  if (format == CheatFormat::kKeyValue) out += "cheats = " + std::to_string(cheats.size()) + "\n\n";
  for (size_t i = 0; i < cheats.size(); ++i) {
    const Cheat& c = cheats[i];
    switch (format) {
      case CheatFormat::kPlain:
        if (i != 0) out += "\n";
        if (!c.name.empty()) out += c.name + "\n";
        for (const CodeLine& l : c.lines) out += FormatCodeLine(l) + "\n";
        break;
      case CheatFormat::kSectioned:
        if (i != 0) out += "\n";
        out += std::string("[") + (c.on ? "*" : "") + c.name + "]\n";
        out += "Type = Gameshark\n";
        out += "Activation = " + (c.activation.empty() ? std::string("EndFrame") : c.activation) + "\n";
        if (!c.author.empty()) out += "Author = " + c.author + "\n";
        if (!c.description.empty()) out += "Description = " + c.description + "\n";
        for (const CheatOption& o : c.options) out += "Option = " + o.name + ":" + Hex(o.value) + "\n";
        if (c.has_range) out += "OptionRange = " + Hex(c.range_first) + ":" + Hex(c.range_last) + "\n";
        if (c.chosen) out += "Chosen = " + Hex(*c.chosen) + "\n";
        for (const CodeLine& l : c.lines) out += FormatCodeLine(l) + "\n";
        break;
      case CheatFormat::kKeyValue: {
        const std::string k = "cheat" + std::to_string(i) + "_";
        out += k + "desc = \"" + c.name + "\"\n";
        std::string code;
        for (const CodeLine& l : c.lines) {
          const std::string text = FormatCodeLine(l);
          code += (code.empty() ? "" : "+") + text.substr(0, 8) + "+" + text.substr(9);
        }
        out += k + "code = \"" + code + "\"\n";
        out += k + "enable = " + (c.on ? "true" : "false") + "\n\n";
        break;
      }
    }
  }
  return out;
}

std::vector<std::string> LostInFormat(const Cheat& cheat, CheatFormat format) {
  std::vector<std::string> lost;
  if (format == CheatFormat::kSectioned) return lost;
  if (RunsOnce(cheat)) lost.push_back("Activation = Manual");
  if (!cheat.options.empty() || cheat.has_range || cheat.chosen) lost.push_back("its options");
  return lost;
}

bool LoadCheatFile(const std::string& path, CheatFileRead* out, std::string* error) {
  std::string text;
  if (!ReadWholeFile(path, &text, error)) return false;
  *out = ReadCheats(text);
  return true;
}

bool SaveCheatFile(const std::string& path, const std::vector<Cheat>& cheats, CheatFormat format,
                   std::string* error) {
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash), error)) return false;
  return WriteFileAtomically(path, WriteCheats(cheats, format), error);
}

std::string DefaultCheatPath(const char* xdg_data_home, const char* home, const char* link) {
  std::string path = DefaultWatchPath(xdg_data_home, home, link);
  const std::string watch = ".watch";
  if (path.size() < watch.size()) return {};
  return path.substr(0, path.size() - watch.size()) + ".cheats";
}

}  // namespace memkite
