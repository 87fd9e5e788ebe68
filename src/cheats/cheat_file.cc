// SPDX-License-Identifier: MIT
#include "cheats/cheat_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "platform/atomic_file.h"
#include "platform/number_text.h"
#include "platform/text_lines.h"
#include "watch/watch_file.h"

namespace memkite {

namespace {

// Counts '\r' as blank, so a line from a CRLF file trims to the same text as one from an LF file.
// '\n' is not in the set.
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Returns a view into the caller's buffer, not a copy, so the result lives no longer than the text
// behind `s`. A line of blanks alone comes back empty.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && Blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  // std::tolower takes an int that must fit in unsigned char, so a byte above 0x7F in a UTF-8 name
  // has to be cast before the call.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Calls `each(number, line)` for every line of `text`, numbered from 1, the
// line without its line break.
template <typename F>
void EachLine(std::string_view text, F each) {
  int number = 0;
  while (!text.empty()) each(++number, TakeLine(&text));
}

// "KEY = VALUE": true with both trimmed when the line has a '=' after a key
// of letters, digits and '_'.
bool SplitKey(std::string_view line, std::string_view* key, std::string_view* value) {
  // The first '=' splits the line, so a value may hold further '=' signs. Both outputs stay
  // untouched on false, and the value may be empty on true.
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  const std::string_view k = Trim(line.substr(0, eq));
  if (k.empty()) return false;
  for (char c : k) {
    // An inner blank fails here too: in "Max HP = 9" the key part is "Max HP", so the line is not
    // a key line. Comment lines fail the same way on their '#' or ';'.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  *key = k;
  *value = Trim(line.substr(eq + 1));
  return true;
}

// Takes at most 8 hex digits with an optional prefix and blanks around them. `out` is written only
// on success.
bool Hex32(std::string_view text, uint32_t* out) {
  uint64_t v;
  if (!ParseHexDigits(StripHexPrefix(Trim(text)), 8, 0xFFFFFFFF, &v)) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

std::string Hex(uint32_t v) {
  // A 32-bit value needs at most 8 hex digits and the terminating zero, so 12 bytes hold every
  // case.
  char text[12];
  std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(v));
  return text;
}

// Collects the cheats and the problems of one read.
class Reader {
 public:
  explicit Reader(CheatFileRead* out) : out_(*out) {}

  // A cheat whose text begins on line `number`.
  Cheat* Start(std::string name, int number) {
    // Growing the vector can move the cheats, so a pointer from an earlier Start() or current()
    // must not be used after this call. The readers fetch current() again for each line.
    out_.cheats.emplace_back();
    out_.cheats.back().name = std::move(name);
    // starts_ runs parallel to out_.cheats, which is why Drop() removes from both. AttachSources
    // gives up when the two sizes differ.
    starts_.push_back(number);
    return &out_.cheats.back();
  }
  // Removes the newest cheat. current() would then hand out the cheat before it, so the caller
  // must follow with Close() or Start(), unless reading has ended.
  void Drop() {
    out_.cheats.pop_back();
    starts_.pop_back();
  }
  const std::vector<int>& starts() const { return starts_; }
  // The cheat that further lines belong to, or null before the first one and after Close().
  Cheat* current() { return out_.cheats.empty() || closed_ ? nullptr : &out_.cheats.back(); }
  void Close() { closed_ = true; }
  void Open() { closed_ = false; }

  // A problem on line `number` of `cheat` (may be null); with `breaks`, the
  // cheat cannot be switched on.
  void Problem(int number, Cheat* cheat, const std::string& why, bool breaks = true) {
    Keep(number, cheat, why);
    // Only the first breaking problem is stored, so `broken` names the earliest one reported and
    // later ones show up just in the problem list.
    if (breaks && cheat != nullptr && cheat->broken.empty()) {
      cheat->broken = "line " + std::to_string(number) + ": " + why;
    }
  }

  // Keeps the problem when it is among the first kShownProblems by line
  // number (the key-value reader finds them out of order), counts it always.
  void Keep(int number, const Cheat* cheat, const std::string& why) {
    ++out_.problem_count;
    std::vector<std::string>& kept = out_.problems;
    if (kept.size() >= kShownProblems && number >= kept_max_) return;
    std::string text = "line " + std::to_string(number);
    if (cheat != nullptr) text += " (cheat \"" + cheat->name.substr(0, 200) + "\")";
    text += ": " + why;
    if (kept.size() < kShownProblems) {
      kept.push_back(std::move(text));
    } else {
      for (std::string& k : kept) {
        // One entry is replaced and the loop stops, so the list keeps its size even when several
        // problems share the highest line number.
        if (LineOf(k) == kept_max_) {
          k = std::move(text);
          break;
        }
      }
    }
    kept_max_ = 0;
    for (const std::string& k : kept) kept_max_ = std::max(kept_max_, LineOf(k));
  }
  // Skips the 5 characters of "line " and reads the number after them. Every kept text must
  // therefore begin with "line N", as Keep() builds it; the sort at the end of ReadKeyValue relies
  // on the same shape.
  static int LineOf(const std::string& problem) { return std::atoi(problem.c_str() + 5); }

  // A code line of `cheat`.
  void Code(int number, Cheat* cheat, std::string_view text) {
    CodeLine line;
    line.line = number;
    std::string why;
    // A line that does not parse is not stored but marks the cheat as broken, so a cheat can have
    // no lines and still count as one that had codes.
    if (!ParseCodeLine(text, &line, &why)) {
      Problem(number, cheat, why);
      return;
    }
    cheat->lines.push_back(line);
  }

 private:
  CheatFileRead& out_;
  std::vector<int> starts_;
  bool closed_ = false;
  // Has meaning only once the list is full; Keep() works it out afresh after each change to the
  // list.
  int kept_max_ = 0;  // the highest line number among the kept problems
};

// Byte offsets of the lines of `text`: [k] where line k + 1 begins, and a
// last one at its end.
std::vector<size_t> LineOffsets(std::string_view text) {
  // For "a\nbc\n" the result is 0, 2, 5: two lines and the end. A '\n' that closes the text starts
  // no further line, which the bound on i + 1 takes care of.
  std::vector<size_t> at{0};
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && i + 1 < text.size()) at.push_back(i + 1);
  }
  at.push_back(text.size());
  return at;
}

// Gives every cheat its text: from its first line (starts[i], from 1) up to
// the next cheat's; the text before the first is the file's head. Nothing
// when the starts do not rise.
void AttachSources(std::string_view text, CheatFormat format, const std::vector<int>& starts,
                   const std::vector<unsigned long>& numbers, std::vector<Cheat>* cheats) {
  // Has to run after all problems are reported, since the content key taken below includes
  // `broken`. A later change to that field would make an untouched cheat look edited.
  if (cheats->empty() || starts.size() != cheats->size()) return;
  for (size_t i = 1; i < starts.size(); ++i) {
    // Without rising starts, the stretch from one start to the next would have no length or a
    // negative one. The cheats then keep no source, and WriteCheats writes them out in full.
    if (starts[i] <= starts[i - 1]) return;
  }
  const std::vector<size_t> at = LineOffsets(text);
  // Line numbers count from 1 and the offsets from 0. A line past the end is clamped to the last
  // entry, the end of the text.
  auto offset = [&](int line) { return at[std::min(static_cast<size_t>(line - 1), at.size() - 1)]; };
  // All cheats of one read share this one string. WriteCheats compares the pointers to tell
  // whether two cheats came from the same read, so each read needs a head of its own.
  auto head = std::make_shared<const std::string>(text.substr(0, offset(starts[0])));
  for (size_t i = 0; i < cheats->size(); ++i) {
    Cheat& c = (*cheats)[i];
    auto source = std::make_shared<CheatSource>();
    source->format = format;
    const size_t from = offset(starts[i]);
    const size_t to = i + 1 < starts.size() ? offset(starts[i + 1]) : text.size();
    source->text = std::string(text.substr(from, to - from));
    source->content = ContentKey(c);
    source->on = c.on;
    source->chosen = c.chosen;
    source->index = i;
    // `numbers` holds the K of each cheatK_ key in a key-value list. The other formats pass it
    // empty, and the position stands in.
    source->number = i < numbers.size() ? numbers[i] : i;
    source->head = head;
    c.source = std::move(source);
  }
}

// A line that does not look like code names a new cheat, the code lines after it belong to that
// cheat, and a blank line ends it. Comment lines do neither, so a cheat goes on across them.
void ReadPlain(std::string_view text, CheatFileRead* out) {
  Reader r(out);
  r.Close();
  int name_line = 0;
  // Leaves out a cheat that got a name but no code lines. One whose code lines all failed to parse
  // has `broken` set and stays, so its problem remains visible on the cheat.
  auto no_codes = [&] {
    Cheat* c = r.current();
    if (c != nullptr && c->lines.empty() && c->broken.empty()) {
      // The problem is reported before Drop(), while `c` still points at a live cheat. It is
      // passed without a cheat because the text already holds the name.
      r.Problem(name_line, nullptr, "\"" + c->name + "\" has no code lines (left out)", false);
      r.Drop();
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
        // Codes after a blank line, or at the very top, with no name above them form a cheat with
        // an empty name.
        r.Start("", number);
        r.Open();
      }
      r.Code(number, r.current(), line);
      return;
    }
    no_codes();  // a name right after a name: the first had no codes
    r.Start(std::string(line), number);
    r.Open();
    name_line = number;
  });
  no_codes();
  AttachSources(text, CheatFormat::kPlain, r.starts(), {}, &out->cheats);
}

// Each [name] header starts a cheat, and the keys and code lines up to the next header fill it. A
// '*' right after the '[' means the cheat is on and is not part of the name.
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
      // Start() may move the cheats, so `c` above must not be used past this point; the branch
      // returns without touching it.
      r.Start(std::string(name), number)->on = on;
      r.Open();
      return;
    }
    std::string_view key, value;
    // The code test comes first, so a line that passes as code is never taken for a key.
    if (!LooksLikeCode(line) && SplitKey(line, &key, &value)) {
      if (c == nullptr) {
        r.Problem(number, nullptr, "a key before the first [name] (left out)", false);
        return;
      }
      const std::string k = Lower(key);
      if (k == "type") {
        // Breaks the cheat, unlike the other key problems here, which leave it usable: codes of
        // another type would be read as something they are not.
        if (Lower(value) != "gameshark") r.Problem(number, c, "codes of type " + std::string(value) + " are not run (only Gameshark)");
      } else if (k == "activation") {
        c->activation = std::string(value);
      } else if (k == "author") {
        c->author = std::string(value);
      } else if (k == "description") {
        c->description = std::string(value);
      } else if (k == "option") {
        // Splits at the last ':' so that an option's name can contain colons: "Mode: Hard:1F"
        // gives the name "Mode: Hard" and the value 0x1F. The range below has no name and splits
        // at the first.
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
  AttachSources(text, CheatFormat::kSectioned, r.starts(), {}, &out->cheats);
}

// The code words of a key-value list's cheatK_code, as lines.
void KeyValueCodes(Reader& r, int number, Cheat* c, std::string_view value) {
  std::vector<std::string> words;
  std::string word;
  for (char ch : value) {
    if (ch == '+' || ch == ';' || ch == ':' || ch == '-' || ch == ',' || Blank(ch)) {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it must be cleared before the next word
      // is collected.
      word.clear();
    } else {
      word += ch;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  // "80100028012C": a whole line in one word.
  std::vector<std::string> split;
  for (const std::string& w : words) {
    // 12 characters are 8 of address and 4 of value, 16 are 8 and 8. Words of other lengths pass
    // through whole and are paired with their neighbour.
    if (w.size() == 12 || w.size() == 16) {
      split.push_back(w.substr(0, 8));
      split.push_back(w.substr(8));
    } else {
      split.push_back(w);
    }
  }
  for (size_t i = 0; i < split.size(); i += 2) {
    // An odd word at the end breaks the cheat, but the pairs before it have already been added.
    if (i + 1 == split.size()) {
      r.Problem(number, c, "the word " + split[i].substr(0, 20) + " has no value after it");
      return;
    }
    r.Code(number, c, split[i] + " " + split[i + 1]);
  }
}

// Keys of one cheat may stand anywhere, so cheats are gathered by number first, their codes are
// parsed next, and only then are they moved to the result in order of number. That makes line
// order and result order two different things here.
void ReadKeyValue(std::string_view text, CheatFileRead* out) {
  Reader r(out);
  // -1 means that no usable count was read, and then no cheat is left out for its number.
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
  std::vector<std::pair<int, unsigned long>> keyed;  // (line, K) of every cheatK_ key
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
      // All bits set marks a bad count, and it sticks: it is not below the limit, so every later
      // character yields it again. "2x5" therefore fails instead of reading as 5.
      for (char ch : value) n = (ch >= '0' && ch <= '9' && n < 1000000000) ? n * 10 + static_cast<uint64_t>(ch - '0') : ~uint64_t{0};
      if (value.empty() || n == ~uint64_t{0}) {
        r.Problem(number, nullptr, "cheats = N takes a count", false);
        return;
      }
      declared = static_cast<long>(n);
      declared_line = number;
      return;
    }
    // 5 is the length of "cheat"; from here `d` walks over the digits of the number.
    size_t d = 5;
    if (k.rfind("cheat", 0) != 0 || d >= k.size() || !std::isdigit(static_cast<unsigned char>(k[d]))) {
      r.Problem(number, nullptr, "the key " + std::string(key) + " is not known (left out)", false);
      return;
    }
    unsigned long n = 0;
    while (d < k.size() && std::isdigit(static_cast<unsigned char>(k[d])) && n < 100000000) n = n * 10 + static_cast<unsigned long>(k[d++] - '0');
    // The digit loop stops once n reaches 100000000, so a longer number leaves a digit where the
    // '_' should be and is refused here instead of overflowing.
    if (d >= k.size() || k[d] != '_') {
      r.Problem(number, nullptr, "the key " + std::string(key) + " is not known (left out)", false);
      return;
    }
    const std::string field = k.substr(d + 1);
    // Creates the cheat on its first key, whichever field that is, so even a field that is ignored
    // below brings a cheat into being.
    Cheat& c = by_number[n];
    // emplace does nothing when the number is already there, so the first line of the cheat is the
    // one kept.
    first_line.emplace(n, number);
    keyed.emplace_back(number, n);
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
  std::vector<int> starts;
  std::vector<unsigned long> numbers;
  for (auto& [n, c] : by_number) {
    // Numbers count from 0: with cheats = 2, cheat 0 and cheat 1 are read and cheat 2 is left out.
    if (declared >= 0 && n >= static_cast<unsigned long>(declared)) {
      r.Problem(first_line[n], &c, "cheat " + std::to_string(n) + " is past cheats = " + std::to_string(declared) +
                                       " (line " + std::to_string(declared_line) + "; left out)", false);
      continue;
    }
    out->cheats.push_back(std::move(c));
    starts.push_back(first_line[n]);
    numbers.push_back(n);
  }
  // Each cheat's text is one block only when every key of a cheat read lies
  // in its own block.
  bool blocks = true;
  for (const auto& [line, n] : keyed) {
    const size_t block = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), line) - starts.begin());
    const bool read = std::find(numbers.begin(), numbers.end(), n) != numbers.end();
    if (read && (block == 0 || numbers[block - 1] != n)) blocks = false;
  }
  if (blocks) AttachSources(text, CheatFormat::kKeyValue, starts, numbers, &out->cheats);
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
  // Reached only by a value outside the enum, for instance one cast from an integer.
  return "?";
}

// Accepts each name CheatFormatName gives for a format, in any case, and two short forms. `format`
// is untouched when the name is unknown.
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

// The first line that is a "cheats" or cheatN key, or a [name] header, decides; text with neither
// is plain. A plain list with a name in square brackets is thus taken as sectioned.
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

// Detection makes its own pass over the text before the matching reader starts. Lines that cannot
// be used end up in `problems`; they do not make the read fail.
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

// Leaves out `on` and `chosen` on purpose: those two can be patched into the kept text, while a
// change to anything in this key forces the cheat to be written out anew.
std::string ContentKey(const Cheat& c) {
  std::string key = c.name + "\n" + c.activation + "\n" + c.author + "\n" + c.description + "\n" + c.broken + "\n";
  for (const CodeLine& l : c.lines) key += FormatCodeLine(l) + "\n";
  for (const CheatOption& o : c.options) key += "option " + o.name + ":" + Hex(o.value) + "\n";
  if (c.has_range) key += "range " + Hex(c.range_first) + ":" + Hex(c.range_last) + "\n";
  return key;
}

// True when the cheat's own text can be reused: it was read from this same format and nothing but
// its switch or chosen value has changed.
bool KeptAsRead(const Cheat& cheat, CheatFormat format) {
  return cheat.source != nullptr && cheat.source->format == format && ContentKey(cheat) == cheat.source->content;
}

namespace {

// The cheat written out in full.
std::string CheatText(const Cheat& c, size_t i, CheatFormat format) {
  std::string out;
  switch (format) {
    case CheatFormat::kPlain:
      if (!c.name.empty()) out += c.name + "\n";
      for (const CodeLine& l : c.lines) out += FormatCodeLine(l) + "\n";
      break;
    case CheatFormat::kSectioned:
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
        // Relies on FormatCodeLine giving 8 characters, one separator and then the value.
        // "80100028 012C" becomes "80100028+012C", which KeyValueCodes splits back into the same
        // pair.
        code += (code.empty() ? "" : "+") + text.substr(0, 8) + "+" + text.substr(9);
      }
      out += k + "code = \"" + code + "\"\n";
      out += k + "enable = " + (c.on ? "true" : "false") + "\n\n";
      break;
    }
  }
  return out;
}

// The lines of `text`, each with its line break.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    // Counts the '\n' into the line, so joining the pieces gives back the exact text. A last line
    // without a break is kept as it is.
    const size_t n = nl == std::string_view::npos ? text.size() : nl + 1;
    lines.emplace_back(text.substr(0, n));
    text.remove_prefix(n);
  }
  return lines;
}

// The line break a line ends with ("\r\n", "\n" or none), and the line
// without it.
std::string_view Body(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}
std::string Break(std::string_view line) { return std::string(line.substr(Body(line).size())); }

// "KEY = VALUE" with VALUE replaced, the key and what stands around the '='
// as they were.
std::string WithValue(std::string_view line, const std::string& value) {
  // The line must contain a '=', which the callers know from KeyOf. "Chosen =  1F\r\n" with the
  // value 2A becomes "Chosen =  2A\r\n": spacing and line break survive.
  const std::string_view body = Body(line);
  size_t v = body.find('=') + 1;
  while (v < body.size() && Blank(body[v])) ++v;
  return std::string(body.substr(0, v)) + value + Break(line);
}

// The key of a KEY = VALUE line in lower case, or "".
std::string KeyOf(std::string_view line) {
  std::string_view key, value;
  return SplitKey(Trim(Body(line)), &key, &value) ? Lower(key) : std::string();
}

// A sectioned cheat's text with its on mark and Chosen line as they are now.
std::string PatchedSectioned(const Cheat& c, const CheatSource& src) {
  std::vector<std::string> lines = SplitLines(src.text);
  if (lines.empty()) return src.text;
  if (c.on != src.on) {
    // The first line is the [name] header, because the reader records the header's line as the
    // cheat's start.
    std::string& header = lines[0];
    const size_t open = header.find('[');
    const bool marked = open + 1 < header.size() && header[open + 1] == '*';
    if (c.on && !marked) {
      header.insert(open + 1, "*");
    } else if (!c.on && marked) {
      header.erase(open + 1, 1);
    }
  }
  if (c.chosen != src.chosen) {
    // New lines take the header's line break, so a CRLF file gets no stray LF lines. A header that
    // ends the file without a break counts as LF.
    const std::string eol = Break(lines[0]).empty() ? "\n" : Break(lines[0]);
    bool done = false;
    for (size_t k = 1; k < lines.size() && !done; ++k) {
      if (KeyOf(lines[k]) != "chosen") continue;
      if (c.chosen) {
        lines[k] = WithValue(lines[k], Hex(*c.chosen));
      } else {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(k));
      }
      done = true;
    }
    // Having no Chosen line, the cheat gets one straight under its header, which is given a line
    // break first if it lacks one.
    if (!done && c.chosen) {
      if (Break(lines[0]).empty()) lines[0] += eol;
      lines.insert(lines.begin() + 1, "Chosen = " + Hex(*c.chosen) + eol);
    }
  }
  std::string out;
  for (const std::string& l : lines) out += l;
  return out;
}

// A key-value cheat's text with its keys numbered `i` and its enable line as
// it is now.
std::string PatchedKeyValue(const Cheat& c, size_t i, const CheatSource& src) {
  std::vector<std::string> lines = SplitLines(src.text);
  const std::string new_prefix = "cheat" + std::to_string(i) + "_";
  size_t last_key = 0;
  bool enable = false;
  for (size_t k = 0; k < lines.size(); ++k) {
    const std::string key = KeyOf(lines[k]);
    // cheatK_FIELD, K as the reader took it (cheat05_ is cheat 5).
    size_t d = 5;
    unsigned long n = 0;
    while (key.rfind("cheat", 0) == 0 && d < key.size() && std::isdigit(static_cast<unsigned char>(key[d])) &&
           n < 100000000) {
      n = n * 10 + static_cast<unsigned long>(key[d++] - '0');
    }
    // Passes over comments, blank lines and keys of other numbers. d == 5 means that no digit
    // followed "cheat".
    if (d == 5 || d >= key.size() || key[d] != '_' || n != src.number) continue;
    last_key = k;
    std::string& line = lines[k];
    const size_t at = line.find_first_not_of(" \t");
    // Replaces "cheat", the digits as typed and the '_', which is d + 1 characters. For
    // cheat05_desc moved to position 2, d is 7, so 8 characters give way to "cheat2_".
    if (i != src.number) line.replace(at, d + 1, new_prefix);
    if (key.substr(d + 1) == "enable") {
      enable = true;
      if (c.on != src.on) {
        const std::string_view body = Body(line);
        const bool quoted = body.size() >= 2 && body.back() == '"';
        // Keeps the quoting style of the line, so a quoted value stays quoted.
        line = WithValue(line, quoted ? (c.on ? "\"true\"" : "\"false\"") : (c.on ? "true" : "false"));
      }
    }
  }
  // A cheat without an enable line reads as off, so a line is needed only to switch it on. It goes
  // after the cheat's last key, ahead of any blank lines or comments that follow.
  if (!enable && c.on && !lines.empty()) {
    const std::string eol = Break(lines[last_key]).empty() ? "\n" : Break(lines[last_key]);
    if (Break(lines[last_key]).empty()) lines[last_key] += eol;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last_key + 1), new_prefix + "enable = true" + eol);
  }
  std::string out;
  for (const std::string& l : lines) out += l;
  return out;
}

// The cheat as written back from its text.
std::string KeptText(const Cheat& c, size_t i, CheatFormat format) {
  switch (format) {
    case CheatFormat::kPlain: return c.source->text;
    case CheatFormat::kSectioned: return PatchedSectioned(c, *c.source);
    case CheatFormat::kKeyValue: return PatchedKeyValue(c, i, *c.source);
  }
  return c.source->text;
}

// The head of a key-value list with its "cheats = N" saying `count`.
std::string WithCount(const std::string& head, size_t count) {
  // Changes only the value of a "cheats" line; comments and other lines of the head pass through
  // unchanged.
  std::string out;
  for (const std::string& l : SplitLines(head)) out += KeyOf(l) == "cheats" ? WithValue(l, std::to_string(count)) : l;
  return out;
}

void EndLine(std::string* out) {
  if (!out->empty() && out->back() != '\n') *out += "\n";
}
// Adds nothing to an empty output, so a file never starts with a blank line because of this.
void BlankLine(std::string* out) {
  EndLine(out);
  if (out->size() >= 2 && out->compare(out->size() - 2, 2, "\n\n") != 0) *out += "\n";
}

}  // namespace

// A cheat that KeptAsRead accepts is written from its own text with small patches, and any other
// is built by CheatText. This preserves comments and layout around cheats nobody edited.
std::string WriteCheats(const std::vector<Cheat>& cheats, CheatFormat format) {
  std::string out;
  const std::string* head = nullptr;
  for (const Cheat& c : cheats) {
    // Any cheat of the list that came from a file in this format can supply the head, so it
    // survives the deletion of the first cheat.
    if (c.source != nullptr && c.source->format == format && c.source->head != nullptr) {
      head = c.source->head.get();
      break;
    }
  }
  if (head != nullptr) {
    out = format == CheatFormat::kKeyValue ? WithCount(*head, cheats.size()) : *head;
  } else if (format == CheatFormat::kKeyValue) {
    out = "cheats = " + std::to_string(cheats.size()) + "\n\n";
  }
  const CheatSource* last_kept = nullptr;  // the cheat before, when written from its text
  for (size_t i = 0; i < cheats.size(); ++i) {
    const Cheat& c = cheats[i];
    if (KeptAsRead(c, format)) {
      // Next to the cheat it followed in its file, the text between them is
      // its own; after any other, a blank line keeps them apart.
      const bool next = last_kept != nullptr && last_kept->head == c.source->head &&
                        last_kept->index + 1 == c.source->index;
      if (next || i == 0) {
        // The last cheat of a file may lack a line break at its end, and without one the next text
        // would run on in the same line.
        EndLine(&out);
      } else if (format != CheatFormat::kKeyValue) {
        // In a plain list this blank line carries meaning: without it, codes of a nameless cheat
        // would join the cheat above.
        BlankLine(&out);
      }
      out += KeptText(c, i, format);
      last_kept = c.source.get();
      continue;
    }
    if (i != 0 && format != CheatFormat::kKeyValue) {
      BlankLine(&out);
    } else if (format == CheatFormat::kKeyValue && last_kept != nullptr) {
      // Text from CheatText already ends with a blank line in this format, so one has to be added
      // only after a cheat written from its own text.
      BlankLine(&out);
    } else {
      EndLine(&out);
    }
    out += CheatText(c, i, format);
    // The next cheat must not be treated as following its old neighbour, since the text just
    // written is new.
    last_kept = nullptr;
  }
  return out;
}

std::vector<std::string> CheatChanges(const std::vector<Cheat>& saved, const std::vector<Cheat>& now,
                                      CheatFormat format) {
  std::vector<std::string> changes;
  std::vector<bool> matched(saved.size(), false);
  auto find = [&](const Cheat& c) {
    for (size_t k = 0; k < saved.size(); ++k) {
      if (matched[k]) continue;
      // A cheat read from a file is recognised by its shared source, so it is still matched after
      // a rename. One without a source can be matched only by name, and only to a saved one that
      // has no source either.
      const bool same = c.source != nullptr ? saved[k].source == c.source
                                            : saved[k].source == nullptr && saved[k].name == c.name;
      if (same) return k;
    }
    return saved.size();
  };
  for (const Cheat& c : now) {
    const size_t k = find(c);
    if (k == saved.size()) {
      changes.push_back(c.name + " added");
      continue;
    }
    // Each saved cheat is matched at most once, so of two new cheats with the same name the second
    // finds the next match or counts as added.
    matched[k] = true;
    const Cheat& was = saved[k];
    // Gives at most one change per cheat: an edit hides a switch or value change made along with
    // it. Switches are not reported for the plain format, which has no place to store them.
    if (ContentKey(c) != ContentKey(was)) {
      changes.push_back(c.name + " edited");
    } else if (format != CheatFormat::kPlain && c.on != was.on) {
      changes.push_back(c.name + (c.on ? " switched on" : " switched off"));
    } else if (format == CheatFormat::kSectioned && c.chosen != was.chosen) {
      changes.push_back(c.name + ": value " + (c.chosen ? Hex(*c.chosen) : std::string("none")) + " chosen");
    }
  }
  for (size_t k = 0; k < saved.size(); ++k) {
    if (!matched[k]) changes.push_back(saved[k].name + " deleted");
  }
  return changes;
}

// The sectioned format has keys for activation and options, so nothing is listed for it. CheatText
// writes neither in the other two formats.
std::vector<std::string> LostInFormat(const Cheat& cheat, CheatFormat format) {
  std::vector<std::string> lost;
  if (format == CheatFormat::kSectioned) return lost;
  if (RunsOnce(cheat)) lost.push_back("Activation = Manual");
  if (!cheat.options.empty() || cheat.has_range || cheat.chosen) lost.push_back("its options");
  return lost;
}

bool LoadCheatFile(const std::string& path, CheatFileRead* out, std::string* error) {
  std::string text;
  // On a failed read `out` keeps what it held before.
  if (!ReadWholeFile(path, &text, error)) return false;
  *out = ReadCheats(text);
  return true;
}

bool SaveCheatFile(const std::string& path, const std::vector<Cheat>& cheats, CheatFormat format,
                   std::string* error) {
  const size_t slash = path.rfind('/');
  // A bare file name has no folder to make, and a slash at position 0 means the root, which exists
  // already.
  if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash), error)) return false;
  return WriteFileAtomically(path, WriteCheats(cheats, format), error);
}

std::string DefaultCheatPath(const char* xdg_data_home, const char* home, const char* link) {
  const std::string stem = DefaultListStem(xdg_data_home, home, link);
  // An empty stem is passed on as an empty path, so callers do not end up with a file named just
  // ".cheats".
  return stem.empty() ? stem : stem + ".cheats";
}

}  // namespace memkite
