// SPDX-License-Identifier: MIT
#include "view/code_screen.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "code/assembler.h"
#include "code/disasm_lines.h"
#include "code/xrefs.h"
#include "memory/pointer_scan.h"
#include "memory/ram_source.h"
#include "memory/range_reader.h"
#include "platform/number_text.h"
#include "session/debug_run.h"
#include "session/patch_run.h"
#include "view/below_box.h"
#include "view/line_field.h"
#include "view/message_area.h"
#include "view/progress_bar.h"
#include "view/view_rows.h"

namespace memkite {
namespace {

// Runs a scrolling view of disassembled words read over the link, from which keys can follow
// jumps, patch words, set breakpoints and step. The loop in Run looks a key up in this table and
// hands its action to Act; what changes the address or the memory ends in Refresh, which reads,
// lists and paints, while Paint alone redraws the words already read. The position lives in the
// CodeSession as the top address and a cursor row, so the selected address is top + 4 * cursor.
// The reference list and the code view open each other on that one session, so a caller that needs
// its position back must save it.
constexpr CodeKey kKeys[] = {
    {key::kUp, "Up", "word back", CodeAction::kUp},
    {key::kDown, "Down", "word on", CodeAction::kDown},
    {key::kPgUp, "PgUp", "screen back", CodeAction::kPageUp},
    {key::kPgDn, "PgDn", "screen on", CodeAction::kPageDown},
    {key::kEnter, "Enter", "follow", CodeAction::kFollow},
    {key::kBackspace, "Backspace", "back", CodeAction::kBack},
    {'r', "r", "raw", CodeAction::kRaw},
    {'x', "x", "uses", CodeAction::kXrefs},
    // Short, so that every key fits the two help rows.
    {'o', "o", "names", CodeAction::kSymbols},
    {'n', "n", "nop", CodeAction::kNop},
    {'a', "a", "asm", CodeAction::kAssemble},
    {'z', "z", "undo", CodeAction::kUnpatch},
    {'b', "b", "break", CodeAction::kBreak},
    {'c', "c", "go", CodeAction::kContinue},
    {'s', "s", "step", CodeAction::kStep},
    {key::kF1, "F1", "read", CodeAction::kRead},
    {key::kEsc, "ESC", "close", CodeAction::kClose},
};

// Rows from kCodeRows on continue in the box below the screen: r == kCodeRows lands on
// kBelowFirstRow, the next on the row after it.
int ListRow(int r) { return r < kCodeRows ? kCodeFirstRow + r : kBelowFirstRow + (r - kCodeRows); }

// Refresh must run before the first Paint, as it fills lines_, which Paint indexes by row without
// a check. Between actions s_.cursor stays within 0 and rows_ - 1.
class CodeScreenRun {
 public:
  CodeScreenRun(Link& link, Screen& screen, Keyboard& keyboard, CodeSession& s, BackgroundWork* work)
      : link_(link), screen_(screen), keyboard_(keyboard), s_(s), work_(work) {}

  // Handles keys until ESC and returns the address under the cursor at that moment. A key that is
  // not in the table is ignored and leaves the message standing.
  uint32_t Run() {
    Refresh();
    for (;;) {
      // While breakpoints are set the run's job looks at the stub; a stop
      // that comes shows at once.
      Debugger* d = s_.debugger;
      const bool watch = d && d->installed();
      // With a debugger installed the wait gets a deadline 100 ms ahead, so the loop comes round
      // to compare the stop state even when no key is pressed.
      const ScreenKeyCode k =
          WaitForScreenKey(keyboard_, work_, watch ? keyboard_.clock().NowMicros() + 100000 : 0);
      if (k == 0) {
        // Paint records the state it drew in shown_stopped_, so this branch acts once per change
        // and not at each timeout.
        if (d && d->stopped() != shown_stopped_) {
          if (d->stopped()) {
            message_ = StopText(*d);
            GoTo(d->stop_pc());
          } else {
            // The stop ended without a key here: the registers and the stop's mark on the screen
            // no longer hold.
            Refresh();
          }
        }
        continue;
      }
      const CodeKey* bound = nullptr;
      for (const CodeKey& ck : kKeys) {
        if (ck.code == k) bound = &ck;
      }
      if (bound == nullptr) continue;
      if (bound->action == CodeAction::kClose) return Cursor();
      // Cleared before the action, so that whatever the action writes is what its paint shows.
      message_.clear();
      Act(bound->action);
    }
  }

 private:
  uint32_t Cursor() const { return s_.top + 4 * static_cast<uint32_t>(s_.cursor); }

  // One read of the words shown and the word before them, then the paint.
  void Refresh() {
    // Taken again at each read, since the terminal may have changed height; the clamp then brings
    // a cursor from a taller list back into view.
    rows_ = CodeVisibleRows(screen_.rows());
    s_.cursor = std::clamp(s_.cursor, 0, rows_ - 1);
    // The first row needs the word before it, because its note can depend on the previous
    // instruction. The subtraction is unsigned: a top of 0 wraps to FFFFFFFC.
    const uint32_t from = s_.top - 4;
    // One word more than the rows, zeroed so that a read cut short still leaves defined bytes to
    // list.
    bytes_.assign(4 * (static_cast<size_t>(rows_) + 1), 0);
    RangeReadHooks hooks;
    hooks.into = bytes_.data();
    // A read can finish and still have met mismatches, so the link's counter must also be
    // unchanged for the words to count as good.
    const uint64_t before = link_.mismatches();
    read_ok_ = ReadRange(link_, from, bytes_.size(), hooks) == ReadOutcome::kFinished &&
               link_.mismatches() == before;
    // This replaces a message the action had set, such as a patch's result.
    if (!read_ok_) message_ = "the console answered wrong: F1 reads again";
    // The bytes come lowest first: 08 00 E0 03 make the word 03E00008.
    const uint32_t word_before = static_cast<uint32_t>(bytes_[0]) | static_cast<uint32_t>(bytes_[1]) << 8 |
                                 static_cast<uint32_t>(bytes_[2]) << 16 | static_cast<uint32_t>(bytes_[3]) << 24;
    // Skipping the four bytes of the word before makes lines_[0] the word at s_.top.
    lines_ = ListDisasm(s_.top, std::span<const uchar>(bytes_).subspan(4), &s_.symbols, s_.raw, word_before);
    first_before_ = word_before;
    Paint();
  }

  // Draws from lines_ as last listed and does no read of its own; patches, breakpoints and
  // registers are looked up afresh, so a repaint shows their present state.
  void Paint() {
    if (rows_ > kCodeRows) PaintBelowBox(screen_);
    char title[96];
    std::snprintf(title, sizeof title, "Code at %s%s", DollarHex8(s_.top).c_str(),
                  s_.raw ? "  (raw forms)" : "");
    if (s_.debugger && s_.debugger->stopped()) {
      const auto& v = s_.debugger->registers();
      // hi and lo go in the title because the sixteen register rows are filled by r0 to r31.
      std::snprintf(title, sizeof title, "Code at %s%s  stopped at %08x  hi %08x lo %08x",
                    DollarHex8(s_.top).c_str(), s_.raw ? " (raw)" : "", s_.debugger->stop_pc(), v[kRegHi],
                    v[kRegLo]);
    }
    PutViewRow(screen_, kCodeTitleRow, title, kWhite);
    const Debugger* d = s_.debugger;
    const bool stopped = d && d->stopped();
    // Run compares against this to notice a stop that comes or ends later.
    shown_stopped_ = stopped;
    for (int r = 0; r < rows_; ++r) {
      const DisasmLine& line = lines_[static_cast<size_t>(r)];
      // Row 0 has no line above it in lines_, so it uses the word read ahead of the view.
      std::optional<uint32_t> before = r == 0 ? first_before_ : std::optional<uint32_t>(lines_[r - 1].word);
      std::string note = DisasmNote(line, before);
      if (!line.label.empty()) note = "<" + line.label + ">" + (note.empty() ? "" : " " + note);
      const Patch* patch = s_.patches.Find(line.address);
      if (patch && patch->on) note = "patched" + std::string(note.empty() ? "" : "; ") + note;
      // A breakpoint's row shows the words it displaced, marked *; the
      // stop's row >.
      uint32_t word = line.word;
      char mark = ' ';
      if (d) {
        for (const Breakpoint& b : d->breakpoints()) {
          if (b.addr == line.address) mark = '*';
          // A breakpoint displaces two words: original[0] belongs at its address and original[1]
          // at the address 4 further on.
          if (b.addr == line.address || b.addr + 4 == line.address) word = b.original[b.addr == line.address ? 0 : 1];
        }
        if (stopped && d->stop_pc() == line.address) mark = '>';
      }
      char head[32];
      std::snprintf(head, sizeof head, "%c%08x %08x  ", mark, line.address, word);
      std::string text = head + line.text;
      // The listing was made from memory, where the breakpoint's own words stand, so the text is
      // decoded again from the displaced word.
      if (word != line.word) {
        text = head + InstructionLine(FormatInstruction(Decode(word, line.address), s_.raw));
      }
      if (stopped) {
        // The stop's registers beside the code, two a row (r0..r31), in
        // place of the notes.
        if (text.size() > 47) text.resize(47);
        // Cutting to 47 and padding to 48 leaves at least one space before the registers, in the
        // same column on each row.
        text.resize(48, ' ');
        // Row r holds registers 2r and 2r + 1: row 5 shows r10 and r11, row 15 the last two.
        if (r < 16) {
          char regs[40];
          const auto& v = d->registers();
          std::snprintf(regs, sizeof regs, "%-4s %08x %-4s %08x", RegisterName(2 * r), v[2 * r],
                        RegisterName(2 * r + 1), v[2 * r + 1]);
          text += regs;
        }
      } else if (!note.empty()) {
        if (text.size() < 50) text.resize(50, ' ');
        text += " ; " + note;
      }
      const bool cursor = r == s_.cursor;
      // The page view's cursor: light grey on black; marks in yellow (a
      // load's value used too early) and cyan (a delay slot).
      uint8_t fg = line.load_delay_use ? kYellow : line.delay_slot ? kLightCyan : line.follows ? kWhite : kLightGrey;
      // From here each later test overrides the earlier ones: patch, breakpoint, stop, then a
      // failed read, which greys out every row whatever its marks.
      if (patch && patch->on) fg = kLightMagenta;
      // A breakpoint light red, the stop's row light green.
      if (mark == '*') fg = kLightRed;
      if (mark == '>') fg = kLightGreen;
      if (!read_ok_) fg = kDarkGrey;
      const uint8_t bg = cursor ? kBlack : kBlue;
      if (r < kCodeRows) {
        PutViewRow(screen_, ListRow(r), text, fg, bg);
      } else {
        PutBelowRow(screen_, ListRow(r), text, fg, bg);
      }
    }
    PutViewRow(screen_, kCodeMessageRow, message_, kWhite);
    std::vector<std::string> help =
        KeyHelpLines(std::span<const CodeKey>(kKeys), CodeAction::kPageDown, ScreenKeyCode{0});
    // There is no Home or End here.
    help[0].replace(0, std::string("Up/Down/PgUp/PgDn/Home/End move").size(), "Up/Down/PgUp/PgDn move");
    for (int r = 0; r < 2; ++r) {
      // A help row without text is still painted, to wipe what stood there.
      PutViewRow(screen_, kCodeHelpRow + r, r < static_cast<int>(help.size()) ? help[r] : "", kLightCyan);
    }
    screen_.textcolor(kLightGrey);
    screen_.textbackground(kBlue);
  }

  // Inside the view a move just repaints. Past an edge the view scrolls by the overshoot, the
  // cursor stays on the edge row and the words are read again.
  void Move(long words) {
    long cursor = s_.cursor + words;
    if (cursor < 0) {
      // The negative count wraps on purpose: -1 becomes FFFFFFFF, times 4 is FFFFFFFC, and adding
      // that moves top back by 4.
      s_.top += 4 * static_cast<uint32_t>(cursor);
      cursor = 0;
    } else if (cursor >= rows_) {
      // With 14 rows, a cursor of 14 is one past the last row 13, so top goes on by one word.
      s_.top += 4 * static_cast<uint32_t>(cursor - (rows_ - 1));
      cursor = rows_ - 1;
    } else {
      s_.cursor = static_cast<int>(cursor);
      Paint();
      return;
    }
    s_.cursor = static_cast<int>(cursor);
    Refresh();
  }

  void Act(CodeAction a) {
    switch (a) {
      case CodeAction::kUp: Move(-1); break;
      case CodeAction::kDown: Move(1); break;
      case CodeAction::kPageUp:
        // The cursor keeps its row, so the selected address moves by a full screen as well.
        s_.top -= 4 * static_cast<uint32_t>(rows_);
        Refresh();
        break;
      case CodeAction::kPageDown:
        s_.top += 4 * static_cast<uint32_t>(rows_);
        Refresh();
        break;
      case CodeAction::kFollow: Follow(); break;
      case CodeAction::kBack:
        if (s_.back.empty()) {
          message_ = "nowhere to go back to";
          Paint();
        } else {
          // Follow stored the address of the jump itself, so this puts the cursor back on that
          // instruction.
          GoTo(s_.back.back());
          s_.back.pop_back();
        }
        break;
      case CodeAction::kRaw:
        s_.raw = !s_.raw;
        // The listing is made again from bytes_; first_before_ was kept for this, as the note of
        // row 0 still needs it.
        lines_ = ListDisasm(s_.top, std::span<const uchar>(bytes_).subspan(4), &s_.symbols, s_.raw, first_before_);
        Paint();  // the same words: no read
        break;
      case CodeAction::kRead: Refresh(); break;
      case CodeAction::kXrefs: {
        // The list's Enter moves the screen: back here after it.
        const uint32_t top = s_.top;
        const int cursor = s_.cursor;
        // Code opened from the list pushes its own jumps onto this history, and restoring the copy
        // drops them. The raw setting and loaded names are not saved, so changes to those carry
        // over.
        std::vector<uint32_t> back = s_.back;
        RunXrefScreen(link_, screen_, keyboard_, s_, work_, Cursor());
        s_.top = top;
        s_.cursor = cursor;
        s_.back = std::move(back);
        Refresh();
        break;
      }
      case CodeAction::kSymbols: LoadSymbols(); break;
      // The all-zero word is the MIPS nop (sll zero, zero, 0).
      case CodeAction::kNop: PatchWord(0); break;
      case CodeAction::kAssemble: AssembleAt(); break;
      case CodeAction::kUnpatch:
        (void)UnpatchCode(s_.patches, link_, Cursor(), &message_);
        Refresh();
        break;
      case CodeAction::kBreak: ToggleBreak(); break;
      case CodeAction::kContinue: Continue(); break;
      case CodeAction::kStep: Step(); break;
      case CodeAction::kClose: break;
    }
  }

  // One read and one write of the word at the cursor, then the screen read again.
  void PatchWord(uint32_t word) {
    if (PatchCode(s_.patches, link_, Cursor(), word, &message_)) {
      // The hint goes in before the message's last character. A successful PatchCode must
      // therefore leave a message that is not empty, or size() - 1 wraps and insert throws.
      message_.insert(message_.size() - 1, "; z puts it back");
    } else if (message_ == kPatchWrongAnswer) {
      message_ += ": F1 reads again";
    }
    Refresh();
  }

  // Offers the text of the cursor's line for editing and asks again until it assembles; ESC or an
  // empty line leaves the memory alone.
  void AssembleAt() {
    std::string text = lines_[static_cast<size_t>(s_.cursor)].text;
    const std::string title = "Instruction at " + DollarHex8(Cursor()) + ":";
    for (;;) {
      if (!AskLine(screen_, keyboard_, work_, title.c_str(), 70, &text) || text.empty()) {
        Paint();
        return;
      }
      uint32_t word = 0;
      std::string error;
      // Lets an operand be a name from the loaded symbols in place of a number.
      AddressResolver names = [this](std::string_view name, uint32_t* a) { return s_.symbols.Find(name, a); };
      // The address is passed because a branch is encoded relative to its own place; PatchWord
      // then writes to that same cursor address, so the cursor must not move in between.
      if (Assemble(text, Cursor(), &word, &error, &names)) {
        PatchWord(word);
        return;
      }
      message_ = error;  // the dialog again, the text kept to mend
      Paint();
    }
  }

  // The debugger, or a message why there is none.
  Debugger* Debug() {
    // Callers must return on null: the reason is already on the screen by then.
    if (s_.debugger) return s_.debugger;
    message_ = kNoDebuggerReason;
    Paint();
    return nullptr;
  }

  void ToggleBreak() {
    Debugger* d = Debug();
    if (!d) return;
    std::string note;
    const uint32_t at = Cursor();
    (void)(HasBreakpoint(*d, at) ? DeleteBreakpoint(*d, at, &note, &message_)
                                 : SetBreakpoint(*d, at, &note, &message_));
    // Needed on either path, since setting or deleting a breakpoint changes words in memory that
    // the list was made from.
    Refresh();
  }

  void Continue() {
    Debugger* d = Debug();
    if (!d) return;
    StopFault fault = StopFault::kNone;
    (void)ContinueFromStop(*d, &fault, &message_);
    Refresh();
  }

  // After a step the view stays still if the new pc is in it and just the cursor moves; otherwise
  // the view jumps to the pc.
  void Step() {
    Debugger* d = Debug();
    if (!d) return;
    StopFault fault = StopFault::kNone;
    if (!StepFromStop(*d, &fault, &message_)) {
      if (fault == StopFault::kNotStopped) {
        message_ += ": a step starts at a breakpoint";
        Paint();  // nothing changed: no read
      } else {
        Refresh();
      }
      return;
    }
    const uint32_t pc = d->stop_pc();
    if (pc >= s_.top && pc < s_.top + 4 * static_cast<uint32_t>(rows_)) {
      // A pc 10 hex above top is row 4.
      s_.cursor = static_cast<int>((pc - s_.top) / 4);
      Refresh();
    } else {
      GoTo(pc);
    }
  }

  void LoadSymbols() {
    std::string path = s_.symbols.file();
    const bool ok = AskLine(screen_, keyboard_, work_, "Names from (an ELF file, a NAME ADDR map):", 200, &path);
    std::string error;
    if (!ok || path.empty()) {
      message_.clear();
    } else if (s_.symbols.Load(path, &error)) {
      message_ = std::to_string(s_.symbols.size()) + " names from " + path;
    } else {
      message_ = error;
    }
    // Labels are put in when the lines are listed, so new names need a new listing and not just a
    // paint.
    Refresh();
  }

  void Follow() {
    const DisasmLine& line = lines_[static_cast<size_t>(s_.cursor)];
    if (!line.follows) {
      message_ = "not a branch or a jump with a known target (jr, jalr: through a register)";
      Paint();
      return;
    }
    // Pushed before GoTo changes top and cursor, or Backspace would have nowhere to return to but
    // the target.
    s_.back.push_back(Cursor());
    GoTo(line.target);
  }

  // Shows `address` at the cursor's row where it can, the cursor on it.
  void GoTo(uint32_t address) {
    // Instructions are word-aligned: 80010006 becomes 80010004.
    address &= ~3u;
    // A cursor in the lower half is lifted to the middle, so that code after the target is in
    // view: with 14 rows, row 12 becomes row 7.
    s_.cursor = std::min(s_.cursor, rows_ / 2);
    // Chosen so that Cursor() gives exactly the address asked for.
    s_.top = address - 4 * static_cast<uint32_t>(s_.cursor);
    Refresh();
  }

  Link& link_;
  Screen& screen_;
  Keyboard& keyboard_;
  CodeSession& s_;
  BackgroundWork* work_;
  int rows_ = kCodeRows;
  // The word before the view, then one word for each row.
  std::vector<uchar> bytes_;
  std::vector<DisasmLine> lines_;
  std::optional<uint32_t> first_before_;
  bool read_ok_ = true;
  bool shown_stopped_ = false;
  std::string message_;
};

// One row of the reference list.
std::string XrefRow(const Xref& x, const SymbolTable* symbols) {
  char head[32];
  std::snprintf(head, sizeof head, " %08x  %-5s ", x.address, std::string(XrefKindName(x.kind)).c_str());
  std::string text = head;
  if (x.kind == XrefKind::kData) {
    char word[24];
    std::snprintf(word, sizeof word, ".word   0x%08x", x.word);
    text += word;
  } else {
    text += InstructionLine(FormatInstruction(Decode(x.word, x.address)));
  }
  // A pair takes two instructions: the row shows the one at x.address, and this tells where its
  // lui is.
  if (x.kind == XrefKind::kPair) text += "   (lui at " + Hex8(x.lui_address) + ")";
  if (symbols) {
    const std::string name = symbols->Describe(x.address);
    if (!name.empty()) text += " <" + name + ">";
  }
  return text;
}

void PaintXrefs(Screen& screen, uint32_t target, const std::vector<Xref>& refs, size_t top, size_t selected,
                int rows, const SymbolTable* symbols, const std::string& message) {
  if (rows > kCodeRows) PaintBelowBox(screen);
  char title[96];
  std::snprintf(title, sizeof title, "Code that uses %s: %zu %s", DollarHex8(target).c_str(), refs.size(),
                refs.size() == 1 ? "reference" : "references");
  PutViewRow(screen, kCodeTitleRow, title, kWhite);
  for (int r = 0; r < rows; ++r) {
    const size_t i = top + static_cast<size_t>(r);
    std::string text = i < refs.size() ? XrefRow(refs[i], symbols)
                       : (r == 0 && refs.empty() ? " (none: no lui pair, gp access, jump or data word forms it)" : "");
    // The second test keeps the highlight off the empty list's text, where selected is 0 with
    // nothing to select.
    const uint8_t bg = i == selected && i < refs.size() ? kBlack : kBlue;
    if (r < kCodeRows) {
      PutViewRow(screen, ListRow(r), text, kLightGrey, bg);
    } else {
      PutBelowRow(screen, ListRow(r), text, kLightGrey, bg);
    }
  }
  PutViewRow(screen, kCodeMessageRow, message, kWhite);
  PutViewRow(screen, kCodeHelpRow, "Up/Down/PgUp/PgDn move  Enter the code there  ESC close", kLightCyan);
  PutViewRow(screen, kCodeHelpRow + 1, "", kLightCyan);
  screen.textcolor(kLightGrey);
  screen.textbackground(kBlue);
}

// The RAM read for the references, its bar on the message row.
bool ReadForXrefs(Link& link, Screen& screen, Keyboard& keyboard, ImageSource* ram) {
  LinkSource source(link);
  const uint64_t before = link.mismatches();
  // The callback runs as the read goes on: it draws the bar, and its return value lets ESC end the
  // read.
  const ReadOutcome r = ReadRamImage(source, ram, [&](uint64_t done, uint64_t total) {
    screen.gotoxy(kViewLeft, kCodeMessageRow);
    screen.textcolor(kWhite);
    screen.textbackground(kBlue);
    screen.cputs("Reading RAM ");
    PutProgressBar(screen, 24, done, total);
    screen.cprintf(" %llu of %llu KiB  ESC cancels ", static_cast<unsigned long long>(done / 1024),
                   static_cast<unsigned long long>(total / 1024));
    return GoOnUnlessEscape(keyboard);
  });
  return r == ReadOutcome::kFinished && link.mismatches() == before;
}

}  // namespace

// Reads the RAM once, searches it for uses of the target and lists them until ESC. The list is not
// searched again after code is visited, so patches made there do not change its rows.
void RunXrefScreen(Link& link, Screen& screen, Keyboard& keyboard, CodeSession& s, BackgroundWork* work,
                   uint32_t target) {
  int rows = CodeVisibleRows(screen.rows());
  std::vector<Xref> refs;
  const SymbolTable* names = &s.symbols;
  PaintXrefs(screen, target, refs, 0, 0, rows, names, "");
  ImageSource ram;
  if (!ReadForXrefs(link, screen, keyboard, &ram)) {
    PaintXrefs(screen, target, refs, 0, 0, rows, names, "cancelled, or the console answered wrong: nothing read");
    // Holds the reason on the screen until a key is pressed.
    WaitForScreenKey(keyboard, work);
    return;
  }
  XrefOptions options;
  // A gp from the symbol file wins over the one the session knows; with neither, the search runs
  // without it and the message says what is missing.
  if (s.symbols.has_gp()) {
    options.has_gp = true;
    options.gp = s.symbols.gp();
  } else if (s.gp_known) {
    options.has_gp = true;
    options.gp = s.gp;
  }
  refs = FindXrefs(ram.base(), ram.bytes(), target, options);
  size_t top = 0, selected = 0;
  std::string message = options.has_gp ? "" : "gp not known: gp-relative uses are not shown";
  for (;;) {
    rows = CodeVisibleRows(screen.rows());
    // These two lines scroll by the least that brings the selection into view: with 14 rows and
    // top 0, selecting entry 14 makes top 1.
    if (selected < top) top = selected;
    if (selected >= top + static_cast<size_t>(rows)) top = selected + 1 - static_cast<size_t>(rows);
    PaintXrefs(screen, target, refs, top, selected, rows, names, message);
    const ScreenKeyCode k = WaitForScreenKey(keyboard, work);
    // An empty list gets 0 here, as size() - 1 would wrap to a huge index.
    const size_t last = refs.empty() ? 0 : refs.size() - 1;
    const size_t page = static_cast<size_t>(rows);
    if (k == key::kEsc) return;
    if (k == key::kUp && selected > 0) --selected;
    if (k == key::kDown && selected < last) ++selected;
    if (k == key::kPgUp) selected = selected > page ? selected - page : 0;
    if (k == key::kPgDn) selected = std::min(last, selected + page);
    if (k == key::kEnter && !refs.empty()) {
      // Opens a code view inside this one on the same session; its ESC comes back to this list
      // with the selection kept.
      RunCodeScreen(link, screen, keyboard, s, work, refs[selected].address);
      message.clear();
    }
  }
}

std::span<const CodeKey> CodeScreenKeys() { return kKeys; }

// Without room below the screen this is kCodeRows; a taller terminal adds rows up to kCodeMaxRows.
int CodeVisibleRows(int screen_rows) {
  return std::min(kCodeMaxRows, kCodeRows + BelowRows(screen_rows));
}

uint32_t RunCodeScreen(Link& link, Screen& screen, Keyboard& keyboard, CodeSession& s, BackgroundWork* work,
                       uint32_t start) {
  // Starts on the first row at the given address and replaces the session's old position. The
  // history is left as it was, so Backspace can still go to places from before this call.
  s.cursor = 0;
  s.top = start & ~3u;
  CodeScreenRun run(link, screen, keyboard, s, work);
  const uint32_t at = run.Run();
  ClearMessageBoxSides(screen, kCodeMessageRow - 2);
  return at;
}

}  // namespace memkite
