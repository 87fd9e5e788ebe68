// SPDX-License-Identifier: MIT
#include "view/watch_screen.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "platform/shown_text.h"
#include "cheats/cheat_codes.h"
#include "platform/number_text.h"
#include "platform/atomic_file.h"
#include "session/watch_run.h"
#include "watch/watch_file.h"
#include "view/below_box.h"
#include "view/code_screen.h"
#include "view/line_field.h"
#include "view/list_model.h"
#include "view/message_area.h"
#include "view/plot_screen.h"
#include "view/value_picture.h"
#include "view/view_rows.h"

namespace memkite {

namespace {

// Paints the watch list and runs its key loop. A key is looked up in kKeys and its action changes
// the shared WatchSession, mostly through a dialog; then the visible entries are read over the
// link, their samples go into the session's histories, and the screen is painted. The painter
// takes values, read flags and addresses as vectors counted from the top visible entry, so they
// match the list only after a refresh that follows a change. Between keys the same refresh runs on
// a timer.
constexpr int kWidth = kViewWidth;

// This table feeds both the key lookup in Run and the help lines, so a new row gets its help text
// by itself but does nothing until Act has a case for its action. Movement keys are kept out of
// the help by the kEnd limit passed to KeyHelpLines.
constexpr WatchKey kKeys[] = {
    {key::kUp, "Up", "previous entry", WatchAction::kUp},
    {key::kDown, "Down", "next entry", WatchAction::kDown},
    {key::kPgUp, "PgUp", "page up", WatchAction::kPageUp},
    {key::kPgDn, "PgDn", "page down", WatchAction::kPageDown},
    {key::kHome, "Home", "first", WatchAction::kHome},
    {key::kEnd, "End", "last", WatchAction::kEnd},
    {key::kEnter, "Enter", "page view there", WatchAction::kShow},
    {key::kEsc, "ESC", "back to the page", WatchAction::kClose},
    {'a', "a", "add", WatchAction::kAdd},
    {'n', "n", "name", WatchAction::kName},
    {'t', "t", "type", WatchAction::kType},
    {'e', "e", "edit value", WatchAction::kValue},
    {'l', "l", "lock/unlock", WatchAction::kLock},
    {'x', "x", "delete", WatchAction::kDelete},
    {key::kDel, "Del", "delete", WatchAction::kDelete},
    {'s', "s", "save", WatchAction::kSave},
    {'o', "o", "load", WatchAction::kLoad},
    {'f', "f", "file", WatchAction::kFile},
    {'c', "c", "codes out", WatchAction::kCodesAll},
    {'k', "k", "locks' codes", WatchAction::kCodesLocked},
    {'i', "i", "codes in", WatchAction::kImport},
    {'r', "r", "locks/s", WatchAction::kRate, "lock writes a second"},
    {'p', "p", "plot", WatchAction::kPlot},
    {'g', "g", "code", WatchAction::kCode, "code that uses it"},
};

}  // namespace

std::span<const WatchKey> WatchScreenKeys() { return kKeys; }

// The rows below count only when the terminal reaches past kWatchBelowFirstRow; without the test a
// shorter one would give a negative number. A height of kWatchBelowFirstRow + 5 adds 5 rows, the
// last of them one above the terminal's bottom row.
int WatchVisibleRows(int screen_rows) {
  return kWatchRows + (screen_rows >= kWatchBelowFirstRow + 1 ? screen_rows - kWatchBelowFirstRow : 0);
}

namespace {

// Row r of the list (0 the first): rows 6 to 19, then below the screen.
int ListRow(int r) { return r < kWatchRows ? kWatchFirstRow + r : kWatchBelowFirstRow + (r - kWatchRows); }

}  // namespace

// Index 0 of `values`, `known` and `at` is the entry at s.top, not the first of the list. `known`
// and `at` may be shorter than the rows shown: a row past `known` gets "?" for its value. `values`
// must be at least as long as `known`, since it is read wherever that flag is set.
void PaintWatchScreen(Screen& screen, const WatchSession& s, const std::vector<uint32_t>& values,
                      const std::vector<bool>& known, const std::string& message,
                      const std::vector<uint32_t>& at) {
  // s.visible is from the last refresh and the terminal may have shrunk since, so the smaller of
  // the two keeps the painting on rows that exist.
  const int shown = std::min(s.visible, WatchVisibleRows(screen.rows()));
  if (shown > kWatchRows) PaintBelowBox(screen);
  // One line may belong to the view box or to the box below the screen, which have different
  // writers; the caller counts list rows and leaves the choice to this.
  auto put = [&](int r, const std::string& line, uint8_t fg, uint8_t bg) {
    if (r < kWatchRows) {
      PutViewRow(screen, ListRow(r), line, fg, bg);
    } else {
      PutBelowRow(screen, ListRow(r), line, fg, bg);
    }
  };
  char text[160];
  std::snprintf(text, sizeof text, "Watch list: %zu %s, %d locked, locks %d/s%s", s.list.size(),
                s.list.size() == 1 ? "entry" : "entries", s.list.LockedCount(), s.locks.rate(),
                s.unsaved ? "  (not saved)" : "");
  PutViewRow(screen, kWatchTitleRow, text, kWhite);
  PutViewRow(screen, kWatchHeaderRow,
         " Address   Type        Value  Hex        Lock  Name              History", kLightCyan);
  for (int r = 0; r < shown; ++r) {
    const size_t i = s.top + static_cast<size_t>(r);
    // Rows past the end are written too, as blanks, so that a list that got shorter leaves no old
    // text standing.
    if (i >= s.list.size()) {
      put(r, r == 0 && s.list.empty() ? " (empty: a adds an address, i imports codes, o loads the file)" : "",
          kLightGrey, kBlue);
      continue;
    }
    const WatchEntry& e = s.list[i];
    // An entry with a chain shows where the chain leads now, or that it
    // leads outside RAM (then it has no value and its lock is not written).
    const bool chained = !e.chain.empty();
    const bool read = static_cast<size_t>(r) < at.size();
    // Without an address for this row a chain cannot be called lost, and the entry's own address
    // is shown instead.
    const bool lost = chained && read && at[r] == kChainLost;
    // The read flag covers the whole batch and says nothing about one chain, so a lost entry has
    // to be ruled out here by itself.
    const bool have = static_cast<size_t>(r) < known.size() && known[r] && !lost;
    const uint32_t v = have ? values[r] : 0;
    // The name (a chain's entry: the chain first) up to the sparkline's
    // column, a blank before it.
    const std::string where = lost ? "lost     " : DollarHex8(chained && read ? at[r] : e.address);
    const std::string name = ShownText(chained ? FormatChain(e.chain, true) + (e.name.empty() ? "" : " ") + e.name : e.name);
    // The widths follow the header: 1+9+1+4+1+12+2+10+1+4+2 puts the name at offset 47, and its
    // limit of 16 ends it at 63, before the History heading at 65. "lost" is padded to nine for
    // the same reason. A change to one width needs the header changed with it.
    std::snprintf(text, sizeof text, " %s %-4s %12s  %-10s %-4s  %.16s", where.c_str(),
                  TypeName(e.type), lost ? "outside RAM" : have ? FormatDecimal(v, e.type).c_str() : "?",
                  have ? FormatHex(v, e.type).c_str() : "", e.locked ? "LOCK" : "", name.c_str());
    const bool sel = i == s.selected;
    const uint8_t bg = sel ? kLightGrey : kBlue;
    put(r, text, sel ? kBlack : (e.locked ? kYellow : kLightGrey), bg);
    // Drawn after the row's text, because PutViewRow pads to the full width and would blank the
    // picture. An entry with no history yet keeps the blanks.
    if (const ValueHistory* h = s.histories.Find(e)) {
      PaintSparkline(screen, kWatchSparkX, ListRow(r), kWatchSparkCells, *h, sel ? kBlack : kLightGreen, bg);
    }
  }
  // The message in the status line's message area, or whole in a box over
  // the list's foot.
  PutViewRow(screen, kWatchMessageRow, "", kWhite);
  // The rows above cover the view's columns only, so the sides of an earlier, longer message's box
  // have to go here, before the new message may draw its own.
  ClearMessageBoxSides(screen, kWatchMessageRow - 2);
  ShowWholeMessage(screen, message, kWatchMessageRow - 2);
  const std::vector<std::string> help = KeyHelpLines(std::span<const WatchKey>(kKeys), WatchAction::kEnd, key::kDel);
  // Help lines short of kWatchHelpRows are blanked, and lines beyond it are not shown, so the key
  // table's help has to wrap into that many rows.
  for (int r = 0; r < kWatchHelpRows; ++r) {
    PutViewRow(screen, kWatchHelpRow + r, r < static_cast<int>(help.size()) ? help[r] : "", kLightCyan);
  }
  screen.textcolor(kLightGrey);
  screen.textbackground(kBlue);
}

namespace {

// One opening of the screen. It owns the last values read and the message; the list, the selection
// and the file names live in the session and outlast it. The references must stay valid while Run
// is going.
class WatchScreenRun {
 public:
  WatchScreenRun(Link& link, Screen& screen, Keyboard& keyboard, WatchSession& s, BackgroundWork* work,
                 uint64_t refresh_us)
      : link_(link), screen_(screen), keyboard_(keyboard), s_(s), work_(work),
        refresh_us_(refresh_us) {}

  // Returns the selected entry's address on Enter, or nothing on ESC. Enter on an empty list does
  // not leave: it falls through to Act, which has nothing to do for it.
  std::optional<uint32_t> Run(std::string message) {
    message_ = std::move(message);
    // Done before the first read, since s_.top decides which entries are read, and Refresh moves
    // it only when the terminal's height has changed.
    KeepSelectionInView(s_);
    Refresh();
    uint64_t next = keyboard_.clock().NowMicros() + refresh_us_;
    for (;;) {
      const ScreenKeyCode k = WaitForScreenKey(keyboard_, work_, next);
      if (k == 0) {
        Refresh();
        // Adding the period to the due time keeps a steady beat however long a read takes. If that
        // time has already passed, the beat starts anew: with a period of 100000, due at 1000000
        // and finished at 1250000, the next is 1350000, not a run of overdue refreshes.
        next += refresh_us_;
        const uint64_t now = keyboard_.clock().NowMicros();
        if (next <= now) next = now + refresh_us_;
        continue;
      }
      const WatchKey* bound = nullptr;
      for (const WatchKey& wk : kKeys) {
        if (wk.code == k) bound = &wk;
      }
      if (bound == nullptr) continue;
      if (bound->action == WatchAction::kClose) return std::nullopt;
      if (bound->action == WatchAction::kShow && !s_.list.empty()) return s_.list[s_.selected].address;
      // Cleared only when a bound key acts, so a result stays readable through timed refreshes and
      // stray keys. It must come before Act, which sets the new message.
      message_.clear();
      Act(bound->action);
      Refresh();
    }
  }

 private:
  // Reads the visible entries' values and repaints.
  void Refresh() {
    // The terminal's height now: a resize while the list is open shows at
    // the next refresh.
    if (s_.visible != WatchVisibleRows(screen_.rows())) {
      s_.visible = WatchVisibleRows(screen_.rows());
      KeepSelectionInView(s_);
    }
    // The number of entries really on screen: with 20 entries, top 10 and 14 visible rows it is
    // 10. The test comes first because the sizes are unsigned and a top past the end would wrap to
    // a huge count.
    const size_t n = s_.list.size() > s_.top ? std::min<size_t>(static_cast<size_t>(s_.visible), s_.list.size() - s_.top) : 0;
    values_.assign(n, 0);
    known_.assign(n, false);
    at_.assign(n, 0);
    if (n != 0) {
      // The link counts mismatches as a running total, so only a comparison around the read tells
      // whether this batch had one. If it did, the whole batch is marked unknown, as the total
      // does not say which entry was hit; the histories are still told, with the flag false.
      const uint64_t before = link_.mismatches();
      ReadValues(link_, s_.list.entries(), s_.top, n, values_.data(), at_.data());
      known_.assign(n, link_.mismatches() == before);
      const uint64_t now = keyboard_.clock().NowMicros();
      for (size_t i = 0; i < n; ++i) s_.histories.Record(s_.list[s_.top + i], now, known_[i], values_[i]);
    }
    Paint();
  }
  void Paint() { PaintWatchScreen(screen_, s_, values_, known_, message_, at_); }

  // Gives the selected entry's value from the last refresh, without reading the link. A selection
  // above s_.top wraps to a huge row and fails the size test. On false `*v` is left as it was,
  // which EditValue depends on.
  bool HaveValue(uint32_t* v) const {
    const size_t r = s_.selected - s_.top;
    if (r >= known_.size() || !known_[r]) return false;
    *v = values_[r];
    return true;
  }

  // A dialog, then the screen painted again under it.
  bool Ask(const std::string& title, size_t max_len, std::string* text) {
    // Paint uses the values already held, so closing a dialog costs no read; Run refreshes once
    // the action is done.
    const bool ok = AskLine(screen_, keyboard_, work_, title.c_str(), max_len, text);
    Paint();
    return ok;
  }

  void Act(WatchAction a) {
    const bool any = !s_.list.empty();
    // Points into the list, so it holds only until the list is changed; null when there is no
    // entry, which the cases below test for.
    WatchEntry* e = any ? &s_.list[s_.selected] : nullptr;
    switch (a) {
      case WatchAction::kUp: MoveWatchSelection(s_, -1); break;
      case WatchAction::kDown: MoveWatchSelection(s_, 1); break;
      case WatchAction::kPageUp: MoveWatchSelection(s_, -s_.visible); break;
      case WatchAction::kPageDown: MoveWatchSelection(s_, s_.visible); break;
      // A step as long as the list reaches the end from wherever the selection is, and counts on
      // MoveWatchSelection to stop there.
      case WatchAction::kHome: MoveWatchSelection(s_, -static_cast<long>(s_.list.size())); break;
      case WatchAction::kEnd: MoveWatchSelection(s_, static_cast<long>(s_.list.size())); break;
      case WatchAction::kAdd: Add(); break;
      case WatchAction::kName:
        if (e != nullptr) {
          std::string name = e->name;
          if (Ask("Name of " + DollarHex8(e->address) + ":", 60, &name) && name != e->name) {
            e->name = name;
            s_.unsaved = true;
          }
        }
        break;
      case WatchAction::kType:
        if (e != nullptr) {
          e->type = NextType(e->type);
          // Cuts the stored value to the new size: 0x12345678 becomes 0x78 for one byte and 0x5678
          // for two. Four bytes need their own branch, because shifting a 32-bit 1 by 32 is
          // undefined.
          e->value &= TypeSize(e->type) == 4 ? 0xFFFFFFFFu : (1u << (8 * TypeSize(e->type))) - 1;
          s_.new_type = e->type;
          s_.unsaved = true;
          message_ = DollarHex8(e->address) + " is " + TypeName(e->type) + " now";
        }
        break;
      case WatchAction::kValue:
        if (e != nullptr) EditValue(*e);
        break;
      case WatchAction::kLock:
        if (e != nullptr) ToggleLock(s_.selected);
        break;
      case WatchAction::kDelete:
        if (e != nullptr) {
          // Built before Remove, after which `e` no longer stands for the deleted entry.
          message_ = "deleted " + DollarHex8(e->address) + (e->name.empty() ? "" : " " + e->name);
          s_.list.Remove(s_.selected);
          s_.histories.Prune(s_.list.entries());
          s_.unsaved = true;
          KeepSelectionInView(s_);
        }
        break;
      case WatchAction::kSave: Save(); break;
      case WatchAction::kLoad: Load(); break;
      case WatchAction::kFile: {
        std::string path = s_.file;
        // An empty name counts as leaving the dialog, and the old file name stays. Nothing is
        // opened here; a wrong name shows at the next save or load.
        if (Ask("Watch file (s saves to it, o loads from it):", 250, &path) && !path.empty()) {
          s_.file = path;
          message_ = "watch file: " + path;
        }
        break;
      }
      case WatchAction::kCodesAll: Export(false); break;
      case WatchAction::kCodesLocked: Export(true); break;
      case WatchAction::kImport: Import(); break;
      case WatchAction::kRate: {
        std::string text = std::to_string(s_.locks.rate());
        if (!Ask("Lock writes a second (1 to 1000):", 4, &text)) break;
        SetLockRate(s_.session, text, &message_);
        break;
      }
      case WatchAction::kPlot:
        if (e != nullptr) {
          RunPlotScreen(link_, screen_, keyboard_, s_, s_.selected, work_);
        } else {
          message_ = "nothing to plot: a adds an address";
        }
        break;
      case WatchAction::kCode:
        if (e != nullptr) {
          CodeUsingIt(*e);
        } else {
          message_ = "no entry to look for: a adds an address";
        }
        break;
      // Run handles these two itself; kShow gets here only when the list is empty.
      case WatchAction::kShow:
      case WatchAction::kClose:
        break;
    }
  }

  // The code that uses the entry's address (a chain's: where it leads now),
  // as the hunt list's g lists it, with the session's names and gp.
  void CodeUsingIt(const WatchEntry& e) {
    // A plain entry's address is used as it is. For a chain the address comes from the last
    // refresh, so the row must be among those read then.
    uint32_t target = e.address;
    if (!e.chain.empty()) {
      const size_t r = s_.selected - s_.top;
      if (r >= at_.size() || at_[r] == kChainLost) {
        message_ = "the chain leads outside RAM now: no address to look for";
        return;
      }
      target = at_[r];
    }
    CodeSession code(s_.session);
    RunXrefScreen(link_, screen_, keyboard_, code, work_, target);
  }

  void Add() {
    std::string text;
    if (!Ask("Address to watch (hex):", 10, &text) || text.empty()) return;
    uint32_t address;
    if (!ParseAddress(text, &address)) {
      message_ = "\"" + text + "\" is not a hex address";
      return;
    }
    message_ = s_.AddAddress(address);
  }

  // Asks until the text parses or the user leaves. A refused text stays in the line to be mended,
  // and the reason takes the title's place.
  void EditValue(WatchEntry& e) {
    uint32_t now = e.value;
    // The result is not needed: when nothing was read, `now` keeps the entry's stored value as the
    // one offered.
    HaveValue(&now);
    std::string text = FormatDecimal(now, e.type);
    std::string title =
        "New value of " + DollarHex8(e.address) + " (" + TypeName(e.type) + "), decimal or $hex:";
    for (;;) {
      if (!Ask(title, 24, &text)) return;
      uint32_t bits;
      std::string why;
      if (ParseValue(text, e.type, &bits, &why)) {
        WriteValue(link_, e.address, e.type, bits);
        // A locked entry's stored value has to follow, or the next lock round would put the old
        // one back. An unlocked entry's value is not kept in the list, so the list does not become
        // unsaved.
        if (e.locked) {
          e.value = bits;
          s_.unsaved = true;
        }
        message_ = "wrote " + FormatDecimal(bits, e.type) + " to " + DollarHex8(e.address);
        return;
      }
      title = why.substr(0, 58);  // the dialog stays open with the reason
    }
  }

  // `i` has to be the selected entry, because HaveValue looks at the selection. Locking needs a
  // value that was read, as that is the one to be held; unlocking does not.
  void ToggleLock(size_t i) {
    const WatchEntry& e = s_.list[i];
    if (e.locked) {
      UnlockWatchEntry(s_.session, i, &message_);
      return;
    }
    uint32_t v;
    if (!HaveValue(&v)) {
      message_ = "no value read yet at " + DollarHex8(e.address);
      return;
    }
    LockWatchEntry(s_.session, i, v, nullptr, &message_);  // the lock round writes it
  }

  void Save() {
    if (s_.file.empty()) {
      message_ = "no watch file: f names one";
      return;
    }
    std::string error;
    // On failure `unsaved` is left alone, so the title still shows it and Load still asks before
    // replacing.
    if (!SaveWatchFile(s_.file, s_.list.entries(), &error)) {
      message_ = error;
      return;
    }
    s_.unsaved = false;
    message_ = "saved " + std::to_string(s_.list.size()) + " to " + s_.file;
  }

  void Load() {
    if (s_.file.empty()) {
      message_ = "no watch file: f names one";
      return;
    }
    std::vector<WatchEntry> entries;
    std::string error;
    // The file is read into a separate vector before anything is asked or changed: a bad file
    // costs the user nothing, and the question can give the number of new entries.
    if (!LoadWatchFile(s_.file, &entries, &error)) {
      // The file's own name in front of the line, so that the line's number
      // and the reason stay in the row however deep the folder is.
      const std::string prefix = s_.file + ": ";
      if (error.rfind(prefix, 0) == 0) {
        const size_t slash = s_.file.rfind('/');
        error = s_.file.substr(slash == std::string::npos ? 0 : slash + 1) + " " + error.substr(prefix.size());
      }
      message_ = error + " (the list is kept)";
      return;
    }
    if (s_.unsaved && !s_.list.empty()) {
      const size_t n = s_.list.size();
      const bool replace = AskYesNo(screen_, keyboard_, work_,
                                    "Replace the list (" + std::to_string(n) + (n == 1 ? " entry" : " entries") +
                                        ", not saved) with the file's " + std::to_string(entries.size()) + "?");
      Paint();
      if (!replace) {
        message_ = "nothing loaded: the list is kept";
        return;
      }
    }
    s_.list.Replace(std::move(entries));
    s_.histories.Prune(s_.list.entries());
    s_.unsaved = false;
    // The old selection may lie past the end of the new list, so both go back to the first entry
    // before the next refresh uses them.
    s_.selected = s_.top = 0;
    message_ = "loaded " + std::to_string(s_.list.size()) + " from " + s_.file;
  }

  void Export(bool locked_only) {
    std::string path = s_.codes_file;
    if (!Ask(locked_only ? "Write the codes of the locks to the file:" : "Write the codes of all entries to the file:",
             250, &path) || path.empty()) {
      return;
    }
    // Remembered before the outcome is known, so that a retry, or an import, offers the same name.
    s_.codes_file = path;
    // A file of the user's is replaced only when the user says so.
    struct stat st {};
    // lstat looks at a link itself, so a link whose target is gone still brings the question.
    // Other kinds, such as a folder, get no question and go on to the write, whose error is then
    // shown.
    if (lstat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) {
      const size_t slash = path.rfind('/');
      const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
      const bool replace = AskYesNo(screen_, keyboard_, work_, "Replace " + name + ", which is there already?");
      Paint();
      if (!replace) {
        message_ = "no codes written: " + name + " is kept";
        return;
      }
    }
    // Unlocked entries go out with their values now: read them all.
    std::vector<uint32_t> now(s_.list.size(), 0);
    // Starts from entry 0 and covers the list's full size, since the values on screen are those of
    // the visible rows only. For locks alone the vector stays all zeros.
    if (!locked_only && !s_.list.empty()) ReadValues(link_, s_.list.entries(), 0, s_.list.size(), now.data());
    std::string text, error;
    // The file is touched only if the codes could be made; whichever step fails leaves its reason
    // in `error`.
    if (!ExportCodes(s_.list.entries(), locked_only, now, true, &text, &error) ||
        !WriteFileAtomically(path, text, &error)) {
      message_ = "no codes written: " + error;
      return;
    }
    message_ = "codes written to " + path;
  }

  void Import() {
    std::string path = s_.codes_file;
    if (!Ask("Import codes (each becomes a locked entry) from the file:", 250, &path) || path.empty()) return;
    s_.codes_file = path;
    std::string text, error;
    if (!ReadWholeFile(path, &text, &error)) {
      message_ = "nothing imported: " + error;
      return;
    }
    CodeImport got = ParseCodes(text);
    // Counted now, because `got` is moved into ImportCodes below and its entries cannot be relied
    // on afterwards.
    const size_t locks = got.entries.size();
    std::vector<std::string> cheats;
    for (size_t i : ImportCodes(s_.session, std::move(got))) cheats.push_back(s_.session.cheats().cheat(i).name);
    message_ = ImportMessage(locks, cheats);
  }

  // "imported N codes as locks", then the cheats put whole into the cheat
  // list (off, for the cheat screen) by name, as many as the message row
  // holds, the rest counted.
  static std::string ImportMessage(size_t imported, const std::vector<std::string>& cheats) {
    std::string text = "imported " + std::to_string(imported) + (imported == 1 ? " code" : " codes") + " as locks";
    if (cheats.empty()) return text;
    text += "; as cheats, off: ";
    auto more = [](size_t n) { return n == 0 ? std::string() : " and " + std::to_string(n) + " more"; };
    for (size_t i = 0; i < cheats.size(); ++i) {
      const std::string name = (i == 0 ? "" : ", ") + ShownText(cheats[i]);
      const size_t rest = cheats.size() - i - 1;
      // Room for the "and N more" tail is kept before a name is added, so the tail still fits when
      // the next name does not. After "imported 5 codes as locks; as cheats, off: " (43), three
      // names of 12: the first needs 43+12+11 = 66 of 76 and goes in; the second would need
      // 55+14+11 = 80, so " and 2 more" ends the text. If not even the first fits, only the number
      // of cheats is given.
      if (text.size() + name.size() + more(rest).size() > static_cast<size_t>(kWidth)) {
        return text + (i == 0 ? std::to_string(cheats.size()) + " cheats" : more(rest + 1));
      }
      text += name;
    }
    return text;
  }


  Link& link_;
  Screen& screen_;
  Keyboard& keyboard_;
  WatchSession& s_;
  BackgroundWork* work_;
  uint64_t refresh_us_;
  // Refresh sizes this and the two vectors below together, one slot for each visible entry; the
  // index is the list index less s_.top.
  std::vector<uint32_t> values_;
  std::vector<bool> known_;
  std::vector<uint32_t> at_;  // where each visible entry was read (kChainLost: nowhere)
  std::string message_;
};

}  // namespace

std::optional<uint32_t> RunWatchScreen(Link& link, Screen& screen, Keyboard& keyboard, WatchSession& s, BackgroundWork* work,
                                       uint64_t refresh_us, std::string message) {
  WatchScreenRun run(link, screen, keyboard, s, work, refresh_us);
  // Set before Run, which brings the selection into view first and needs the present height for
  // it.
  s.visible = WatchVisibleRows(screen.rows());
  // While open, the rows below the screen are the list's, not the panel's.
  struct Below {
    WatchSession& s;
    // As a destructor this gives the rows back on every way out of the function, an exception
    // included.
    ~Below() { s.below_in_use = false; }
  } below{s};
  s.below_in_use = true;
  // Held in a local because the box's sides still have to be cleared after the loop ends and
  // before the caller repaints.
  const std::optional<uint32_t> shown = run.Run(std::move(message));
  // The page repaints columns 3 to 78 only: a long message's box leaves no
  // sides behind.
  ClearMessageBoxSides(screen, kWatchMessageRow - 2);
  return shown;
}

}  // namespace memkite
