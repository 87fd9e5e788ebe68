// SPDX-License-Identifier: MIT
#include "view/cheat_screen.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "input/keys.h"
#include "platform/shown_text.h"
#include "platform/number_text.h"
#include "view/below_box.h"
#include "view/line_field.h"
#include "view/list_model.h"
#include "view/message_area.h"
#include "view/view_rows.h"

namespace memkite {

namespace {

// Shows the cheat list and lets the user switch, edit, load and save cheats from the keyboard. A
// loop paints the screen, waits for a key while the background work goes on, looks the key up in a
// table and runs its action, which leaves a message for the next paint. The list itself lives in
// the session's engine. The selection, scroll position, file name and last saved copy lie beside
// it in the session, so they outlast the screen.
constexpr int kWidth = kViewWidth;

// One table for two uses: Run looks up the pressed key here and PaintCheatScreen builds the help
// rows from it. Two keys may share an action, as x and Del do, but a key code must stay unique
// because Run's search keeps the last match.
constexpr CheatKey kKeys[] = {
    {key::kUp, "Up", "previous cheat", CheatAction::kUp},
    {key::kDown, "Down", "next cheat", CheatAction::kDown},
    {key::kPgUp, "PgUp", "page up", CheatAction::kPageUp},
    {key::kPgDn, "PgDn", "page down", CheatAction::kPageDown},
    {key::kHome, "Home", "first", CheatAction::kHome},
    {key::kEnd, "End", "last", CheatAction::kEnd},
    {' ', "Space", "on/off", CheatAction::kSwitch},
    {key::kEnter, "Enter", "its lines", CheatAction::kLines},
    {key::kEsc, "ESC", "back to the page", CheatAction::kClose},
    {'e', "e", "edit", CheatAction::kEdit},
    {'n', "n", "new", CheatAction::kNew},
    {'x', "x", "delete", CheatAction::kDelete},
    {key::kDel, "Del", "delete", CheatAction::kDelete},
    {'o', "o", "load a file", CheatAction::kLoad},
    {'s', "s", "save", CheatAction::kSave},
    {'f', "f", "file", CheatAction::kFile},
};

std::string Fit(std::string text) {
  if (text.size() > static_cast<size_t>(kWidth)) text.resize(kWidth);
  return text;
}

// `text` in rows of the view's width, broken at blanks where it can be.
std::vector<std::string> Wrap(const std::string& text, size_t width = kWidth - 2) {
  std::vector<std::string> rows;
  size_t at = 0;
  while (at < text.size()) {
    size_t n = std::min(width, text.size() - at);
    if (at + n < text.size()) {
      // The search begins one character past the row, so a word that ends exactly at the width
      // stays whole: "abcdefghij klm" at width 10 breaks after the j. A blank at or before the
      // row's start does not count, since it would give an empty row and no progress; a longer
      // word is cut at the width.
      const size_t blank = text.rfind(' ', at + n);
      if (blank != std::string::npos && blank > at) n = blank - at;
    }
    rows.push_back(text.substr(at, n));
    at += n;
    while (at < text.size() && text[at] == ' ') ++at;
  }
  return rows;
}

std::string Hex(uint32_t v) {
  char text[12];
  std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(v));
  return text;
}

// Runs the session's position through a temporary ListModel and copies back the selection and the
// top row. Nothing here limits `row` from above; the list's end is left to ListModel::Select.
void Place(CheatSession& s, uint64_t row) {
  ListModel m{s.engine.size(), 0, s.top, s.visible};
  m.Select(row);
  s.selected = m.selected;
  s.top = m.top;
}

// Signed arithmetic, so that a step above the first row shows as negative and becomes 0: row 3
// with a delta of -20 goes to row 0. Home and End use this by passing the list's whole length as
// the delta.
void Move(CheatSession& s, long delta) {
  if (s.engine.size() == 0) return;
  const long next = static_cast<long>(s.selected) + delta;
  Place(s, next < 0 ? 0 : static_cast<uint64_t>(next));
}

}  // namespace

std::span<const CheatKey> CheatScreenKeys() { return kKeys; }

// Compares the list with the saved copy at each call. There is no changed flag to keep in step, so
// an action that alters the list need not report it.
std::vector<std::string> CheatsNotSaved(const CheatSession& s) {
  return CheatChanges(s.saved, s.engine.cheats(), s.format);
}

void PaintCheatScreen(Screen& screen, const CheatSession& s, const std::string& message) {
  const CodeEngine& e = s.engine;
  char text[400];
  std::snprintf(text, sizeof text, "Cheats: %zu, %d on%s  %s (%s)", e.size(), e.OnCount(),
                CheatsNotSaved(s).empty() ? "" : "  (not saved)", s.file.empty() ? "no file" : s.file.c_str(),
                CheatFormatName(s.format));
  PutViewRow(screen, kCheatTitleRow, Fit(text), kWhite);
  PutViewRow(screen, kCheatHeaderRow, " On   Label        Lines  Name", kLightCyan);
  // On a tall terminal the list goes on in a box below the screen.
  const int shown = std::min(s.visible, kCheatRows + BelowRows(screen.rows()));
  if (shown > kCheatRows) PaintBelowBox(screen);
  // Row r counts through both areas: r == kCheatRows is the first row inside the box below.
  auto put = [&](int r, const std::string& line, int fg, int bg) {
    if (r < kCheatRows) {
      PutViewRow(screen, kCheatFirstRow + r, line, fg, bg);
    } else {
      PutBelowRow(screen, kBelowFirstRow + r - kCheatRows, line, static_cast<uint8_t>(fg), static_cast<uint8_t>(bg));
    }
  };
  for (int r = 0; r < shown; ++r) {
    const size_t i = s.top + static_cast<size_t>(r);
    // Rows past the end are still painted, blank, so that text from a longer list or another view
    // does not stay behind.
    if (i >= e.size()) {
      put(r, r == 0 && e.size() == 0 ? " (empty: o loads a cheat file, n types a new cheat)" : "", kLightGrey, kBlue);
      continue;
    }
    const Cheat& c = e.cheat(i);
    std::snprintf(text, sizeof text, " %s  %-12s %5zu  %s", c.on ? "[x]" : "[ ]",
                  SupportName(e.label(i).support), c.lines.size(), ShownText(c.name).c_str());
    const bool sel = i == s.selected;
    // Unsupported wins over on, so red is not hidden by yellow. The selected row is black on grey
    // whatever its state.
    const int fg = e.label(i).support == Support::kUnsupported ? kLightRed : c.on ? kYellow : kLightGrey;
    put(r, Fit(text), sel ? kBlack : fg, sel ? kLightGrey : kBlue);
  }
  // The message in the status line's message area, or whole in a box over
  // the list's foot.
  PutViewRow(screen, kCheatMessageRow, "", kWhite);
  ClearMessageBoxSides(screen, kCheatMessageRow - 2);
  ShowWholeMessage(screen, Fit(message), kCheatMessageRow - 2);
  const std::vector<std::string> help = KeyHelpLines(std::span<const CheatKey>(kKeys), CheatAction::kEnd, key::kDel);
  for (int r = 0; r < 3; ++r) {
    PutViewRow(screen, kCheatHelpRow + r, r < static_cast<int>(help.size()) ? help[r] : "", kLightCyan);
  }
  screen.textcolor(kLightGrey);
  screen.textbackground(kBlue);
}

// Replaces the list from s.file and returns the message to show. Load looks for "(the list is
// kept)" in that text to recognise a failure, so the wording here and the search there must change
// together.
std::string LoadCheats(Link& link, CheatSession& s) {
  CheatFileRead r;
  std::vector<std::string> left;
  std::string error;
  if (!s.session->LoadCheatList(link, s.file, &r, &left, &error)) return error + " (the list is kept)";
  // The old positions belong to the list just replaced.
  s.selected = s.top = 0;
  std::string message = "loaded " + std::to_string(s.engine.size()) + " (" + CheatFormatName(r.format) + ")";
  const std::vector<std::string>& first = r.problems.empty() ? left : r.problems;
  // The problems counted and the cheats left over, less the one shown in full: 3 problems and 2
  // left give "(+4 more)".
  const size_t more = r.problem_count + left.size() - (first.empty() ? 0 : 1);
  if (!first.empty()) {
    message += "; " + ShownText(first[0]);
    const std::string tail = more == 0 ? "" : " (+" + std::to_string(more) + " more)";
    // The text is shortened before the tail goes on, so the count of further problems survives a
    // long first one.
    if (message.size() + tail.size() > static_cast<size_t>(kWidth)) message.resize(kWidth - tail.size());
    message += tail;
  }
  return message;
}

namespace {

class CheatScreenRun {
 public:
  CheatScreenRun(Link& link, Screen& screen, Keyboard& keyboard, CheatSession& s, BackgroundWork* work)
      : link_(link), screen_(screen), keyboard_(keyboard), s_(s), work_(work) {}

  void Run(std::string message) {
    message_ = std::move(message);
    // The list may have changed since the screen was last open, so the old selection is fitted to
    // it before the first paint.
    Place(s_, s_.selected);
    for (;;) {
      Paint();
      const ScreenKeyCode k = WaitForScreenKey(keyboard_, work_, 0);
      const CheatKey* bound = nullptr;
      for (const CheatKey& ck : kKeys) {
        if (ck.code == k) bound = &ck;
      }
      if (bound == nullptr) continue;
      if (bound->action == CheatAction::kClose) return;
      // Cleared only once a bound key has come: a key without an action repaints the screen and
      // leaves the message readable.
      message_.clear();
      Act(bound->action);
    }
  }

 private:
  void Paint() {
    // Worked out at each paint, because PageUp and PageDown take their step from it.
    s_.visible = kCheatRows + BelowRows(screen_.rows());
    PaintCheatScreen(screen_, s_, message_);
  }
  // `text` brings in the suggested answer and takes back the typed one. The repaint removes the
  // dialog whichever way it ended, so callers can go straight on.
  bool Ask(const std::string& title, size_t max_len, std::string* text) {
    const bool ok = AskLine(screen_, keyboard_, work_, title.substr(0, 60).c_str(), max_len, text);
    Paint();
    return ok;
  }
  bool Any() const { return s_.engine.size() != 0; }

  void Act(CheatAction a) {
    const long n = static_cast<long>(s_.engine.size());
    switch (a) {
      case CheatAction::kUp: Move(s_, -1); break;
      case CheatAction::kDown: Move(s_, 1); break;
      case CheatAction::kPageUp: Move(s_, -s_.visible); break;
      case CheatAction::kPageDown: Move(s_, s_.visible); break;
      case CheatAction::kHome: Move(s_, -n); break;
      case CheatAction::kEnd: Move(s_, n); break;
      case CheatAction::kSwitch:
        if (Any()) Switch();
        break;
      case CheatAction::kLines:
        if (Any()) ShowLines();
        break;
      case CheatAction::kEdit:
        if (Any()) Edit(true);
        break;
      case CheatAction::kNew: Edit(false); break;
      case CheatAction::kDelete:
        if (Any()) {
          // The name is read before Remove takes the cheat away. Afterwards the selection keeps
          // its index, which now belongs to the cheat that followed.
          message_ = "deleted " + ShownText(s_.engine.cheat(s_.selected).name);
          s_.engine.Remove(link_, s_.selected);
          Place(s_, s_.selected);
        }
        break;
      case CheatAction::kLoad: Load(); break;
      case CheatAction::kSave: Save(); break;
      // Changes the name alone; nothing is read or written here.
      case CheatAction::kFile: {
        std::string path = s_.file;
        if (Ask("Cheat file (s saves to it, o loads from it):", 250, &path) && !path.empty()) {
          s_.file = path;
          message_ = "cheat file: " + path;
        }
        break;
      }
      case CheatAction::kClose: break;
    }
  }

  void Switch() {
    const size_t i = s_.selected;
    // This has to be the engine's own cheat and not a copy: c.chosen is read after SwitchOn and
    // c.on after Round, and the message depends on what those calls leave there.
    const Cheat& c = s_.engine.cheat(i);
    if (c.on) {
      s_.engine.SwitchOff(link_, i);
      message_ = ShownText(c.name) + " off";
      return;
    }
    if (s_.engine.label(i).support == Support::kUnsupported) {
      message_ = "cannot be on: " + s_.engine.label(i).reason;
      return;
    }
    std::optional<uint32_t> option;
    // The value is asked for before anything is switched, so leaving the menu with ESC changes
    // nothing.
    if (NeedsOption(c) && !ChooseOption(c, &option)) return;
    std::string error;
    if (!s_.engine.SwitchOn(i, option, &error)) {
      message_ = ShownText(c.name) + ": " + error;
      return;
    }
    const std::string with = NeedsOption(c) && c.chosen ? " with " + Hex(*c.chosen) : "";
    if (RunsOnce(c)) {
      // Applied at once, not on the locks' clock: the message tells what was
      // done. A round that wrote nothing leaves it on for the next one. The
      // list changes only by the value chosen for its '?' digits.
      s_.engine.Round(link_, nullptr);
      message_ = ShownText(c.name) + (c.on ? " on: applied at the next round" : " applied once") + with;
      return;
    }
    message_ = ShownText(c.name) + " on" + with;
  }

  // The menu of the cheat's options, and a last row to type a value; false
  // when left with ESC.
  bool ChooseOption(const Cheat& c, std::optional<uint32_t>* out) {
    size_t at = 0;
    const size_t rows = c.options.size() + 1;
    if (c.chosen) {
      // The menu opens on the option in use. A chosen value that is not among the options leaves
      // it on the first row.
      for (size_t k = 0; k < c.options.size(); ++k) {
        if (c.options[k].value == *c.chosen) at = k;
      }
    }
    // Skipped for a cheat without options, which goes straight to the typed value. Otherwise it is
    // left by ESC, by picking an option, or by the last row, whose break leads on to the typed
    // value.
    while (!c.options.empty()) {
      // At most ten items, and one row for the title.
      const int height = static_cast<int>(std::min<size_t>(rows, 10)) + 1;
      OpenDialogBox(screen_, height);
      screen_.gotoxy(kDialogX + 1, kDialogY);
      screen_.cputs(("Value for " + ShownText(c.name)).substr(0, kDialogWidth - 2).c_str());
      // Keeps the marked row inside the ten shown: with at = 12 the menu starts at item 3 and the
      // mark is on its bottom row.
      const size_t first = at >= 10 ? at - 9 : 0;
      for (size_t k = first; k < rows && k < first + 10; ++k) {
        const std::string item = k < c.options.size() ? ShownText(c.options[k].name) + "  (" + Hex(c.options[k].value) + ")"
                                                       : std::string("another value...");
        screen_.textcolor(k == at ? kBlack : kLightGrey);
        screen_.textbackground(k == at ? kLightGrey : kBlue);
        screen_.gotoxy(kDialogX + 1, kDialogY + 1 + static_cast<int>(k - first));
        std::string padded = item.substr(0, kDialogWidth - 2);
        padded.resize(kDialogWidth - 2, ' ');
        screen_.cputs(padded.c_str());
      }
      screen_.textcolor(kLightGrey);
      screen_.textbackground(kBlue);
      const ScreenKeyCode k = WaitForScreenKey(keyboard_, work_, 0);
      if (k == key::kEsc) {
        Paint();
        return false;
      }
      if (k == key::kUp && at > 0) --at;
      if (k == key::kDown && at + 1 < rows) ++at;
      if (k == key::kEnter) {
        Paint();
        if (at < c.options.size()) {
          *out = c.options[at].value;
          return true;
        }
        break;
      }
    }
    std::string text = c.chosen ? Hex(*c.chosen) : "";
    std::string title = "Value for the ? digits (hex";
    title += c.has_range ? ", " + Hex(c.range_first) + " to " + Hex(c.range_last) + "):" : "):";
    for (;;) {
      if (!Ask(title, 10, &text)) return false;
      uint64_t v;
      // Up to eight hex digits, with both ends of the range allowed. After a refusal the prompt
      // comes back with the reason as its title and the typed text still there to correct.
      if (ParseHexDigits(StripHexPrefix(text), 8, 0xFFFFFFFF, &v) &&
          (!c.has_range || (v >= c.range_first && v <= c.range_last))) {
        *out = static_cast<uint32_t>(v);
        return true;
      }
      title = "\"" + text.substr(0, 12) + "\" is not a hex value" + (c.has_range ? " in the range" : "");
    }
  }

  // The cheat's label, options and lines over the list, until a key.
  void ShowLines() {
    const size_t i = s_.selected;
    const Cheat& c = s_.engine.cheat(i);
    const SupportLabel& label = s_.engine.label(i);
    std::vector<std::string> rows;
    rows.push_back(ShownText(c.name) + (c.on ? "  (on)" : "  (off)"));
    for (const std::string& r : Wrap(ShownText(LabelText(label)))) {
      rows.push_back("  " + r);
    }
    if (RunsOnce(c)) rows.push_back("  applied once when switched on (Activation = Manual)");
    if (NeedsOption(c)) {
      for (const std::string& r : Wrap("options: " + ShownText(OptionChoices(c)) + "; chosen: " +
                                       (c.chosen ? Hex(*c.chosen) : std::string("none")))) {
        rows.push_back("  " + r);
      }
    }
    for (const CodeLine& l : c.lines) rows.push_back("    " + FormatCodeLine(l));
    // Covers the header row and the list rows, blank where the cheat has less to show. What does
    // not fit is dropped, and the message row then says so.
    for (int r = 0; r < kCheatRows + 1; ++r) {
      PutViewRow(screen_, kCheatHeaderRow + r, r < static_cast<int>(rows.size()) ? Fit(rows[static_cast<size_t>(r)]) : "",
             r == 0 ? kWhite : kLightGrey);
    }
    PutViewRow(screen_, kCheatMessageRow,
           rows.size() > static_cast<size_t>(kCheatRows + 1) ? "(more lines than fit; any key: back)" : "any key: back",
           kWhite);
    // The key is used up here: it closes this view and does not also act on the list.
    WaitForScreenKey(keyboard_, work_, 0);
  }

  // What a line typed so far is: the reason it is no code yet, or what is
  // wrong with it alone (a repeater or a copy is checked with its second line
  // when the cheat is judged).
  static std::string CheckLine(const std::string& text) {
    if (text.empty()) return "an empty line ends the cheat";
    CodeLine l;
    std::string why;
    if (!ParseCodeLine(text, &l, &why)) return why;
    const unsigned t = l.type();
    // These types need the line after them, so compiling one alone would report an error that the
    // finished cheat may not have.
    if (t != 0x50 && t != 0x53 && t != 0xC2) {
      // The line is judged as a cheat of its own. The part of the error up to the first ": " is
      // cut off, leaving the reason.
      Cheat c;
      c.lines.push_back(l);
      std::vector<Step> steps;
      if (!Compile(c, std::nullopt, &steps, &why)) {
        const size_t colon = why.find(": ");
        return colon == std::string::npos ? why : why.substr(colon + 2);
      }
    }
    return "a code line: Enter takes it";
  }

  // A name, then the lines one by one, each checked as it is typed.
  void Edit(bool existing) {
    // Work goes on in a copy, so ESC at any prompt leaves the engine's cheat as it was.
    Cheat c = existing ? s_.engine.cheat(s_.selected) : Cheat{};
    std::string name = c.name;
    if (!Ask(existing ? "Name of the cheat:" : "Name of the new cheat:", 60, &name)) return;
    std::vector<CodeLine> lines;
    std::string title;
    for (size_t k = 0;; ++k) {
      // Existing lines are offered in turn for editing; past the last one the prompt starts empty.
      std::string text = k < c.lines.size() ? FormatCodeLine(c.lines[k]) : "";
      title = "Line " + std::to_string(k + 1) + " (TTAAAAAA VVVV; empty: done):";
      for (;;) {
        const bool ok = AskCheckedLine(screen_, keyboard_, work_, title.substr(0, 60).c_str(), 24, &text, CheckLine);
        Paint();
        if (!ok) {
          message_ = "nothing changed";
          return;
        }
        if (text.empty()) break;
        CodeLine l;
        l.line = static_cast<int>(k + 1);
        std::string why;
        if (ParseCodeLine(text, &l, &why)) {
          lines.push_back(l);
          break;
        }
        // The same line is asked for again, its text kept and the reason shown as the title.
        title = why;
      }
      if (text.empty()) break;
    }
    if (lines.empty()) {
      message_ = "no lines: nothing changed";
      return;
    }
    c.name = name;
    c.lines = std::move(lines);
    // The unreadable lines belonged to the old text and go with it. The cheat is also handed over
    // switched off, so new codes do not run until the user turns them on.
    c.broken.clear();
    c.on = false;
    size_t i;
    if (existing) {
      i = s_.selected;
      s_.engine.Edit(link_, i, std::move(c));
    } else {
      i = s_.engine.Add(std::move(c));
    }
    Place(s_, i);
    const SupportLabel& label = s_.engine.label(i);
    message_ = Fit(name + ": " + LabelText(label));
  }

  void Load() {
    std::string path = s_.file;
    if (!Ask("Load cheats from the file:", 250, &path) || path.empty()) return;
    // Checked after the path is given, so leaving that prompt does not raise the question about
    // unsaved changes.
    const std::vector<std::string> changes = CheatsNotSaved(s_);
    if (!changes.empty()) {
      const bool replace = AskYesNo(screen_, keyboard_, work_,
                                    "Replace the list (" + std::to_string(changes.size()) +
                                        (changes.size() == 1 ? " change" : " changes") + " not saved)?");
      Paint();
      if (!replace) {
        message_ = "nothing loaded: the list is kept";
        return;
      }
    }
    const std::string before = s_.file;
    // LoadCheats takes its path from the session, so the new name goes in first and the old one
    // comes back if the list was kept.
    s_.file = path;
    message_ = LoadCheats(link_, s_);
    if (message_.find("(the list is kept)") != std::string::npos) s_.file = before;
  }

  void Save() {
    std::string path = s_.file;
    if (!Ask(std::string("Save the cheats (") + CheatFormatName(s_.format) + ") to the file:", 250, &path) ||
        path.empty()) {
      return;
    }
    std::string error;
    if (!SaveCheatFile(path, s_.engine.cheats(), s_.format, &error)) {
      message_ = error;
      return;
    }
    s_.file = path;
    // Done only after a successful write; from here CheatsNotSaved compares against this copy.
    s_.saved = s_.engine.cheats();
    // A line that was not understood is not kept (but in a cheat written back
    // as it was read): say so (before the path, which a long one may cut), so
    // that the list it came from is not given up for this one unawares.
    size_t broken = 0;
    // Counts cheats, not lines: one with several unreadable lines adds 1, and one written back as
    // it was read adds 0.
    for (const Cheat& c : s_.engine.cheats()) broken += c.broken.empty() || KeptAsRead(c, s_.format) ? 0 : 1;
    message_ = "saved " + std::to_string(s_.engine.size()) +
               (broken == 0 ? std::string()
                            : " (the lines not understood in " + std::to_string(broken) +
                                  (broken == 1 ? " cheat" : " cheats") + " left out)") +
               " to " + path;
  }

  Link& link_;
  Screen& screen_;
  Keyboard& keyboard_;
  CheatSession& s_;
  BackgroundWork* work_;
  std::string message_;
};

}  // namespace

void RunCheatScreen(Link& link, Screen& screen, Keyboard& keyboard, CheatSession& s, BackgroundWork* work,
                    std::string message) {
  // Must come before Run, which places the selection by this height before its first paint sets it
  // again.
  s.visible = kCheatRows + BelowRows(screen.rows());
  CheatScreenRun(link, screen, keyboard, s, work).Run(std::move(message));
  // The page repaints columns 3 to 78 only: a long message's box leaves no
  // sides behind.
  ClearMessageBoxSides(screen, kCheatMessageRow - 2);
}

}  // namespace memkite
