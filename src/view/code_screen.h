// SPDX-License-Identifier: MIT
// The code screen: the console's RAM as R3000 instructions in the view area,
// from the page's address on; a terminal taller than 25 rows shows more
// below the screen. Up/Down/PgUp/PgDn move, Enter follows a branch or jump
// at the cursor and Backspace goes back, r shows the raw forms (no nop,
// move, li, ...), x lists the code that uses the cursor's address, o
// loads names (an ELF file or a NAME ADDR map), n patches a nop over the
// word at the cursor, a a typed instruction, z puts the original back (as
// the patch commands do), F1 reads again; b sets or deletes a breakpoint at
// the cursor, c lets a stop go on, s steps; breakpoints are marked, the
// stop's row too, with the stop's registers beside the code. Each screen is
// one read command of just
// the words it shows (and the one before the first, for its marks).
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "code/patch_list.h"
#include "code/symbols.h"
#include "debug/debugger.h"
#include "link/link.h"
#include "session/session.h"
#include "view/background_work.h"

namespace memkite {

// What the code screen keeps for the whole run. The names, the patches and
// gp are the run's session's: the ones the commands, the quit question and
// a hunt session see.
struct CodeSession {
  explicit CodeSession(Session& run)
      : symbols(run.symbols()), patches(run.patches()), gp_known(run.gp_known()), gp(run.gp()) {}
  uint32_t top = 0;     // the first word shown
  int cursor = 0;       // its row, from 0
  bool raw = false;     // raw forms, no pseudo instructions
  std::vector<uint32_t> back;  // where Enter came from, the last on top
  SymbolTable& symbols;  // names (o loads them), shown at targets and rows
  PatchList& patches;    // n, a and z: the patches made here
  // gp as the cross-references last gave it, for when the names give none.
  bool& gp_known;
  uint32_t& gp;
  // Breakpoints (b, c, s): the run's debugger, none where no code runs.
  Debugger* debugger = nullptr;
};

enum class CodeAction {
  kUp, kDown, kPageUp, kPageDown, kFollow, kBack, kRaw, kRead, kXrefs, kSymbols, kNop, kAssemble,
  kUnpatch, kBreak, kContinue, kStep, kClose
};

struct CodeKey {
  ScreenKeyCode code;
  const char* label;
  const char* help;
  CodeAction action;
};

// Every key of the code screen (the help overlay lists them).
std::span<const CodeKey> CodeScreenKeys();

inline constexpr int kCodeTitleRow = 4;
inline constexpr int kCodeFirstRow = 5;
inline constexpr int kCodeRows = 16;  // rows 5 to 20
inline constexpr int kCodeMessageRow = 21;
inline constexpr int kCodeHelpRow = 22;  // and 23
// The most rows a screen shows: one read command holds them.
inline constexpr int kCodeMaxRows = kPageSize / 4 - 1;

// Rows shown on a terminal of `screen_rows` rows: 16, more below the screen.
int CodeVisibleRows(int screen_rows);

// Runs the screen from `start` (rounded down to a word) until ESC. Returns
// the address of the word at the cursor then.
uint32_t RunCodeScreen(Link& link, Screen& screen, Keyboard& keyboard, CodeSession& s, BackgroundWork* work,
                       uint32_t start);

// The code that uses `target` (the hunt's candidate, a watch entry): one
// read of the 2 MiB of RAM (a bar, ESC cancels), then its cross-references
// in a list in the view area; Enter opens the code screen at the one
// selected, ESC closes. Rows name the session's symbols; gp comes from them
// when they give it, else from the session's gp when known. Leaves the view
// area for the caller to repaint.
void RunXrefScreen(Link& link, Screen& screen, Keyboard& keyboard, CodeSession& s, BackgroundWork* work,
                   uint32_t target);

}  // namespace memkite
