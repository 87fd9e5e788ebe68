// SPDX-License-Identifier: MIT
#include "app/app.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/page_display.h"
#include "input/key_help.h"
#include "link/hold_halted.h"
#include "input/keys.h"
#include "view/help_overlay.h"
#include "view/hex_editor.h"
#include "view/line_field.h"
#include "cheats/cheat_file.h"
#include "watch/watch_file.h"
#include "watch/watch_io.h"
#include "view/hunt_map.h"
#include "view/hunt_screen.h"
#include "view/message_area.h"
#include "session/console_run.h"

namespace memkite {

App::App(Link& link, Screen& screen, Keyboard& keyboard, const Options& options)
    : adr(options.adr), cont(options.cont), quit_unasked(options.quit_unasked), link_(link), screen_(screen),
      keyboard_(keyboard) {
  link_.SetResume(options.resume);
  search.block = options.block_search;
  PeriodicJob refresh;
  refresh.name = "continuous diff";
  refresh.period_us = options.refresh_rate > 0 ? 1'000'000u / static_cast<unsigned>(options.refresh_rate) : 0;
  refresh.wanted = [this] { return cont == 1; };
  refresh.run = [this] {
    DisplayRam(link_, screen_, adr, buffer, buffer2);
    if (message_box_) {  // the page went over it
      message_box_ = false;
      ClearMessageBoxSides(screen_);
    }
  };
  refresh.after_key = true;
  AddJob(std::move(refresh));
  PeriodicJob locks;
  locks.name = "locks";
  locks.period_us = watch.locks.period_micros();
  locks.wanted = [this] { return session.LocksWanted(); };
  locks.run = [this] {
    session.LockRound(link_);
    jobs_[kLockJob].period_us = watch.locks.period_micros();  // the rate may have changed
  };
  locks.in_screens = true;
  AddJob(std::move(locks));
  PeriodicJob panel;
  panel.name = "side panel";
  panel.period_us = kHistoryPeriodUs;
  cheats_on = [this] {
    std::vector<std::string> names;
    for (const Cheat& c : cheats.engine.cheats()) {
      if (c.on) names.push_back(c.name);
    }
    return names;
  };
  panel.wanted = [this] { return screen_.cols() > kScreenCols || screen_.rows() > kScreenRows; };
  panel.run = [this] { RefreshOutside(); };
  panel.in_screens = true;
  AddJob(std::move(panel));
  PeriodicJob debug;
  debug.name = "breakpoints";
  debug.period_us = 100000;
  Debugger& debugger = session.StartDebugger(debug_memory_, keyboard_.clock());
  debug.wanted = [&debugger] { return debugger.installed(); };
  debug.run = [&debugger] {
    std::string error;
    (void)debugger.Poll(&error);  // a link that fails shows its own message
  };
  debug.in_screens = true;
  AddJob(std::move(debug));
  code_view.debugger = &debugger;
  screen_.SetResizeHook([this] { PaintOutsideNow(); });
}

App::~App() {
  screen_.SetResizeHook(nullptr);
  // Nothing of the breakpoints stays in console RAM.
  if (session.debugger().installed()) {
    std::string note, error;
    try {
      (void)session.debugger().Finish(keyboard_.clock().NowMicros() + 5'000'000, &note, &error);
    } catch (...) {
    }
  }
}

// Reads the values of the watch entries the panel has room for, records them in the histories and
// paints them. The values stay in panel_first_, panel_values_ and panel_known_, from which
// PaintOutsideNow() can paint again without the link.
void App::RefreshOutside() {
  const Layout layout = LayoutFor(screen_.cols(), screen_.rows());
  const std::vector<std::string> on = cheats_on ? cheats_on() : std::vector<std::string>{};
  const size_t first = PanelFirstEntry(watch, layout, on.size());
  const size_t n = PanelEntryCount(watch, layout, on.size());
  panel_first_ = first;
  panel_values_.assign(n, 0);
  panel_known_.assign(n, false);
  if (n != 0) {
    const uint64_t before = link_.mismatches();
    std::vector<uint32_t> at(n, 0);
    ReadValues(link_, watch.list.entries(), first, n, panel_values_.data(), at.data());
    // A mismatch counted during the read cannot be tied to one entry, so the whole batch is marked
    // unknown rather than showing a value that may be wrong.
    panel_known_.assign(n, link_.mismatches() == before);
    // An entry whose pointer chain leads outside RAM has no value now.
    for (size_t i = 0; i < n; ++i) {
      if (at[i] == kChainLost) panel_known_[i] = false;
    }
    const uint64_t now = keyboard_.clock().NowMicros();
    for (size_t i = 0; i < n; ++i) {
      // Unknown values are recorded as well, with their flag, so the history is told of the failed
      // read and not only of good ones.
      watch.histories.Record(watch.list[first + i], now, panel_known_[i], panel_values_[i]);
    }
  }
  PaintOutside(screen_, layout, watch, first, panel_values_, panel_known_, on);
}

// The resize hook's painter. It works from the values last read and does not use the link, so a
// resize in the middle of a transfer sends no command of its own.
void App::PaintOutsideNow() {
  const Layout layout = LayoutFor(screen_.cols(), screen_.rows());
  const std::vector<std::string> on = cheats_on ? cheats_on() : std::vector<std::string>{};
  // The entries the panel has room for now, as far as values were read.
  const size_t n = std::min(PanelEntryCount(watch, layout, on.size()), panel_values_.size());
  std::vector<uint32_t> values(panel_values_.begin(), panel_values_.begin() + static_cast<long>(n));
  std::vector<bool> known(panel_known_.begin(), panel_known_.begin() + static_cast<long>(n));
  // The stored first entry is passed, not a newly computed one, because the stored values belong
  // to the entries from there on.
  PaintOutside(screen_, layout, watch, panel_first_, values, known, on);
}

// Returns the job's index, or kMaxJobs when the table is full; the job is then dropped.
size_t App::AddJob(PeriodicJob job) {
  if (job_count_ == kMaxJobs) return kMaxJobs;
  jobs_[job_count_] = std::move(job);
  return job_count_++;
}

int App::Run() {
  Start();
  MainLoop();
  Shutdown();
  return 0;
}

void App::PaintFrame() {
  screen_.textbackground(kBlue);
  screen_.textcolor(kLightGrey);
  screen_.clrscr();
  createwindow(screen_, 1, 3, 80, 22);

  screen_.textbackground(kLightGrey);
  screen_.textcolor(kBlack);
  screen_.gotoxy(1, 1);
  // 80 characters: the name and version centred between runs of dashes.
  char title[kScreenCols + 1];
  const char* label = " MEMKITE V1.00 - PSX RAM viewer & editor ";
  int len = 0;
  while (label[len] != '\0') ++len;
  // The label has 41 characters, so in 80 columns left is 19: 19 dashes before it and 20 after it.
  const int left = (kScreenCols - len) / 2;
  for (int i = 0; i < kScreenCols; ++i) {
    const int j = i - left;
    title[i] = (j >= 0 && j < len) ? label[j] : '-';
  }
  title[kScreenCols] = '\0';
  screen_.cputs(title);
  screen_.gotoxy(1, 25);
  screen_.cputs(kKeyBar);

  screen_.textbackground(kBlue);
  screen_.textcolor(kLightGrey);
  screen_.gotoxy(2, 2);
  const int32_t status = GetStatus(link_);
  // A link message during the read leaves the cursor at column 1 of row 2;
  // the status line stays in its place all the same.
  screen_.gotoxy(2, 2);
  screen_.cprintf("PSX Status: %08lx", static_cast<unsigned long>(static_cast<uint32_t>(status)));
  screen_.gotoxy(23, 2);
  if (link_.resume() == 0) screen_.cputs("(freezed)");
  screen_.gotoxy(33, 2);
  if (cont == 1) screen_.cputs("(cont. diff)");
}

void App::Start() {
  PaintFrame();
  Grab();  // the first page; with resume 0 the console stays frozen from start-up
  // The lists kept last time come back; then, until the first command,
  // where the keys are listed (at 80x24 the key bar is left out).
  std::vector<std::string> problems;
  const std::string back = session.LoadListsAtStart(link_, &problems);
  if (!problems.empty()) {
    Say(problems[0] + (problems.size() > 1 ? " (and the other list)" : ""));
  } else if (!back.empty()) {
    ShowMessage(screen_, "back: " + back + "; ? keys");
  } else {
    ShowMessage(screen_, "? lists the keys");
  }
}

// A key of 0 means none was waiting. After a real key the loop goes round again without sleeping,
// so keys typed ahead are taken first.
void App::MainLoop() {
  while (running != 0) {
    ch = GetKey(keyboard_);
    Pass(ch);
    // Nothing to do until the next key or the next job: sleep instead of
    // polling.
    if (running != 0 && ch == 0) WaitForWork();
  }
}

// The command comes before the jobs, so a refresh forced by the key works on the address and
// settings the command has just changed.
void App::Pass(KeyCode key) {
  RunCommand(key);
  RunDueJobs(key != 0);
}

// Runs the jobs that are wanted and due. With after_key, jobs marked after_key run even if not
// due; with screens_only, jobs not marked in_screens are passed over and keep their due times.
void App::RunDueJobs(bool after_key, bool screens_only) {
  Clock& clock = keyboard_.clock();
  for (size_t i = 0; i < job_count_; ++i) {
    PeriodicJob& j = jobs_[i];
    if (screens_only && !j.in_screens) continue;
    if (j.wanted && !j.wanted()) {
      j.next_due_us = 0;  // due at once when it is wanted again
      continue;
    }
    const uint64_t now = clock.NowMicros();
    const bool forced = after_key && j.after_key;
    if (!forced && now < j.next_due_us) continue;
    j.run();
    // A steady rate: the next one a period after this one was due, unless
    // that time has passed already (a slow link, a long command).
    uint64_t next = forced || j.next_due_us == 0 ? now + j.period_us : j.next_due_us + j.period_us;
    // With a period of 100, a job due at 1000 and run at 1030 is next due at 1100. Run at 1250 it
    // would also get 1100, already past, so it gets 1350: missed rounds are dropped, not made up
    // in a burst.
    if (next <= now && j.period_us != 0) next = now + j.period_us;
    j.next_due_us = next;
  }
}

void App::WaitForWork() { WaitForJobs(0, false); }

// For use while another screen is open: the continuous diff is not marked in_screens, so it cannot
// paint the page over that screen.
void App::RunDue() { RunDueJobs(false, true); }

void App::WaitUntil(uint64_t until_us) { WaitForJobs(until_us, true); }

// Sleeps until a key, until_us or the earliest due time among the wanted jobs, whichever comes
// first. An until_us of 0 means no deadline. It runs no job itself; the caller does that
// afterwards.
void App::WaitForJobs(uint64_t until_us, bool screens_only) {
  bool any = until_us != 0;
  uint64_t earliest = until_us;
  for (size_t i = 0; i < job_count_; ++i) {
    const PeriodicJob& j = jobs_[i];
    if ((screens_only && !j.in_screens) || (j.wanted && !j.wanted())) continue;
    // A job that has just become wanted has a due time of 0, which wins here and makes the
    // function return without sleeping.
    if (!any || j.next_due_us < earliest) earliest = j.next_due_us;
    any = true;
  }
  if (!any) {
    // With no deadline and no wanted job, only a key can bring work, so the wait has no time
    // limit.
    keyboard_.WaitForKey();
  } else if (earliest > keyboard_.clock().NowMicros()) {
    keyboard_.WaitForKeyUntil(earliest);
  }
}

void App::Shutdown() {
  screen_.textcolor(kLightGrey);
  screen_.textbackground(kBlack);
  screen_.clrscr();
  screen_.StdoutWrite(kFarewell);
  if (!saved_note_.empty()) screen_.StdoutWrite(saved_note_.c_str());
}

std::span<const App::Command> App::Commands() {
  static constexpr Command kCommands[] = {
      {key::kEsc, "quit", "quit", nullptr},
      {key::kF1, "grab", "grab: read the page", &App::Grab},
      {key::kF2, "diff", "diff against the grab", &App::Diff},
      {key::kF3, "write", "write edits (or the grab)", &App::Write},
      {key::kF4, "address dialog", "jump to an address", &App::AddressDialog},
      {key::kF5, "freeze or resume", "freeze or resume console", &App::FreezeOrResume},
      {key::kF6, "continuous diff", "continuous diff on or off", &App::ToggleContinuous},
      {key::kF7, "reset", "reset the console", &App::Reset},
      {key::kF8, "edit", "edit the grab (hex)", &App::Edit},
      {key::kF9, "search", "search text or hex bytes", &App::Search},
      {key::kF10, "search next", "search on from next byte", &App::SearchNextMatch},
      {key::kUp, "up 16", "16 bytes back", &App::Up},
      {key::kPgUp, "up 320", "320 bytes (a page) back", &App::PageUp},
      {key::kLeft, "back 1", "1 byte back", &App::Left},
      {key::kRight, "on 1", "1 byte on", &App::Right},
      {key::kDown, "down 16", "16 bytes on", &App::Down},
      {key::kPgDn, "down 320", "320 bytes (a page) on", &App::PageDown},
      {'w', "watch list", "watch list, locks, codes", &App::OpenWatchList},
      {'c', "cheats", "cheat list: codes on/off", &App::OpenCheats},
      {'u', "code", "the page as instructions", &App::OpenCode},
      {'d', "dump", "dump RAM to a file", &App::Dump},
      {'l', "load", "load a file into RAM", &App::Load},
      {'?', "help", "this list of keys", &App::Help},
      {'s', "hunt", "value hunt (and its map)", &App::HuntValue},
  };
  return kCommands;
}

// A key that is not in the table changes nothing, and the last message stays on view.
void App::RunCommand(KeyCode code) {
  if (code == 0) return;
  for (const Command& c : Commands()) {
    if (c.code != code) continue;
    // The message area speaks of the last command only; a long message's
    // box goes with it.
    ClearMessage(screen_);
    if (message_box_) {
      message_box_ = false;
      ClearMessageBoxSides(screen_);
      // The page is repainted before the command runs, so a dialog it opens is drawn over a whole
      // page and not over the remains of the box.
      ShowPage();
    }
    if (c.run == nullptr) {
      if (MayQuit()) running = 0;
    } else {
      (this->*c.run)();
    }
    return;
  }
}

std::vector<std::string> App::WhatQuitLoses() const {
  return session.WhatQuitLoses(cheats_on ? cheats_on().size() : 0);
}

bool App::MayQuit() {
  const std::vector<std::string> lost = WhatQuitLoses();
  if (quit_unasked || lost.empty()) return true;
  const bool watch_to_save = session.WatchToSave();
  const bool cheats_to_save = session.CheatsToSave();
  const bool can_save = watch_to_save || cheats_to_save;
  const char* what = watch_to_save && cheats_to_save ? "the lists"
                     : watch_to_save                 ? "the watch list"
                                                     : "the cheats";
  // Where s saves each list, its path's end when it is long.
  std::vector<std::string> files;
  auto where = [](const char* list, const std::string& path) {
    constexpr size_t kWidth = kDialogWidth - 4;
    const std::string head = std::string("  ") + list + " to ";
    const size_t room = kWidth - head.size();
    return head + (path.size() <= room ? path : "..." + path.substr(path.size() - (room - 3)));
  };
  if (watch_to_save && !session.watch_file().empty()) files.push_back(where("the watch list", session.watch_file()));
  if (cheats_to_save && !session.cheat_file().empty()) files.push_back(where("the cheats", session.cheat_file()));
  OpenDialogBox(screen_, static_cast<int>(lost.size() + files.size()) + 4);
  screen_.cputs("Quit MEMKITE? That would lose:");
  int y = kDialogY + 2;
  for (const std::string& line : lost) {
    screen_.gotoxy(kDialogX + 2, y++);
    screen_.cputs(("- " + line).substr(0, kDialogWidth - 4).c_str());
  }
  screen_.gotoxy(kDialogX + 2, y);
  screen_.cputs(can_save ? ("s: save " + std::string(what) + " and quit  q: quit anyway  ESC: back").c_str()
                         : "q: quit anyway  ESC: back");
  for (const std::string& line : files) {
    screen_.gotoxy(kDialogX + 2, ++y);
    screen_.cputs(line.c_str());
  }
  for (;;) {
    const ScreenKeyCode k = WaitForScreenKey(keyboard_, this);
    if (k == 'q') return true;
    if (k == key::kEsc) break;
    if (k == 's' && can_save) {
      // Each list to its own file; whatever cannot be saved keeps the program.
      std::string error;
      const std::string watch_path = session.watch_file(), cheat_path = session.cheat_file();
      if (session.SaveAll(&error)) {
        // Said after the farewell, where it stays in view.
        if (watch_to_save) saved_note_ += "memkite: saved the watch list to " + watch_path + "\n";
        if (cheats_to_save) saved_note_ += "memkite: saved the cheats to " + cheat_path + "\n";
        return true;
      }
      ShowPage();
      Say(error);
      return false;
    }
  }
  ShowPage();
  ShowMessage(screen_, "not quitting");
  return false;
}

// Reads the page into buffer2, the copy that Diff() compares with, Edit() changes and Write()
// sends. The marks have to be cleared with it, or Write() would take fresh bytes for typed ones.
void App::Grab() {
  DisplayRam(link_, screen_, adr, buffer2, nullptr);
  std::memset(changed, 0, sizeof changed);  // a new grab replaces the edits
}

// Paints from buffer2 and the edit marks without reading the console, so edits not yet written
// survive a dialog or another screen.
void App::RepaintGrab() {
  screen_.textbackground(kBlue);
  ShowBuffer(screen_, adr, buffer2, buffer2, 0, 0, changed);
}

int App::ChangedBytes() const {
  int n = 0;
  for (uchar c : changed) n += c != 0 ? 1 : 0;
  return n;
}

std::vector<HelpSection> App::HelpSections() {
  // The main screen's rows come from the table the loop runs on.
  static const std::vector<KeyHelp> main_keys = [] {
    std::vector<KeyHelp> keys;
    for (const Command& c : Commands()) keys.push_back(KeyHelp{c.code, nullptr, c.help});
    return keys;
  }();
  static const std::vector<KeyHelp> watch_keys = [] {
    std::vector<KeyHelp> keys;
    for (const WatchKey& k : WatchScreenKeys()) {
      keys.push_back(KeyHelp{k.code, k.label, k.overlay != nullptr ? k.overlay : k.help});
    }
    return keys;
  }();
  static const std::vector<KeyHelp> cheat_keys = [] {
    std::vector<KeyHelp> keys;
    for (const CheatKey& k : CheatScreenKeys()) keys.push_back(KeyHelp{k.code, k.label, k.help});
    return keys;
  }();
  static const std::vector<KeyHelp> hunt_keys = [] {
    std::vector<KeyHelp> keys;
    for (const HuntScreen::Key& k : HuntScreen::Keys()) {
      if (k.help != nullptr) keys.push_back(KeyHelp{k.code, k.help_keys, k.help});
    }
    return keys;
  }();
  static const std::vector<KeyHelp> code_keys = [] {
    std::vector<KeyHelp> keys;
    for (const CodeKey& k : CodeScreenKeys()) keys.push_back(KeyHelp{k.code, k.label, k.help});
    return keys;
  }();
  static const std::vector<KeyHelp> map_keys = [] {
    std::vector<KeyHelp> keys;
    for (const MapKey& k : HuntMapKeys()) {
      if (k.help != nullptr) keys.push_back(KeyHelp{k.code, k.keys, k.help});
    }
    return keys;
  }();
  return {
      {"Main screen", main_keys},
      {"Hex editor (F8)", EditorKeys()},
      {"Fields", FieldKeys()},
      {"Search (F9)", SearchKeys()},
      {"Dump (d), load (l), lines to type", DialogKeys()},
      {"Watch list (w)", watch_keys},
      {"Cheats (c)", cheat_keys},
      {"Code (u)", code_keys},
      {"Value hunt (s)", hunt_keys},
      {"The hunt's map (m)", map_keys},
  };
}

void App::Help() {
  const std::vector<HelpSection> sections = HelpSections();
  ShowHelp(screen_, keyboard_, sections);
  RepaintGrab();
}

// The live page goes into buffer, so the grab in buffer2 and any edits in it stay as they are.
void App::Diff() { DisplayRam(link_, screen_, adr, buffer, buffer2); }

void App::Write() {
  char text[kMessageCells + 1];
  if (cont != 0) {
    ShowMessage(screen_, "F3 writes nothing in cont. diff");
    return;
  }
  const int edited = ChangedBytes();
  if (edited == 0) {
    // Nothing typed since the grab: the whole grab goes back (a page put
    // back as it was is a real use).
    SendRamArea(link_, adr, kPageSize, buffer2);
    std::snprintf(text, sizeof text, "wrote %d bytes at $%08lx", kPageSize,
                  static_cast<unsigned long>(static_cast<uint32_t>(adr)));
    ShowMessage(screen_, text);
    return;
  }
  // Only the bytes typed into, one write command per run of them, so the
  // live values around them (counters, timers) are not put back to the
  // moment of the grab. The console stays halted from the first write to
  // the last; the resume rule applies once, after the last.
  int runs = 0;
  int first = -1;
  {
    HoldHalted hold(link_);
    // Marks at offsets 3, 4, 5 and 9 give two writes: 3 bytes from offset 3 and 1 byte from offset
    // 9. first stays 3, the offset named in the message when there is only one run.
    for (int k = 0; k < kPageSize;) {
      if (changed[k] == 0) {
        ++k;
        continue;
      }
      int end = k;
      while (end < kPageSize && changed[end] != 0) ++end;
      // Added as unsigned, because an address such as 0x80010000 is negative as an int32_t and
      // signed overflow would be undefined.
      SendRamArea(link_, static_cast<int32_t>(static_cast<uint32_t>(adr) + static_cast<uint32_t>(k)),
                  static_cast<int16_t>(end - k), buffer2 + k);
      if (first < 0) first = k;
      ++runs;
      k = end;
    }
    // Right after the last run's closing byte, as its own resume would be.
    if (hold.resume() != 0) ResumePSX(link_);
  }
  // With the marks gone, another F3 finds no edits and sends the whole grab.
  std::memset(changed, 0, sizeof changed);
  if (runs == 1) {
    std::snprintf(text, sizeof text, "wrote %d byte%s at $%08lx", edited, edited == 1 ? "" : "s",
                  static_cast<unsigned long>(static_cast<uint32_t>(adr) + static_cast<uint32_t>(first)));
  } else {
    std::snprintf(text, sizeof text, "wrote %d bytes in %d runs", edited, runs);
  }
  RepaintGrab();  // the marks go: what they marked is on the console now
  ShowMessage(screen_, text);
}

// The unsigned sum wraps instead of overflowing. Grab() then replaces buffer2 and clears the
// marks, so edits not yet written are dropped by a move.
void App::Move(int32_t step) {
  adr = static_cast<int32_t>(static_cast<uint32_t>(adr) + static_cast<uint32_t>(step));
  Grab();
}

void App::AddressDialog() {
  screen_.textcolor(kLightGrey);
  createwindow(screen_, 25, 10, 30, 4);
  screen_.gotoxy(32, 11);
  screen_.cputs("Enter new adress:");
  screen_.gotoxy(36, 12);
  screen_.cputs("$");
  screen_.textbackground(kBlack);
  screen_.cprintf("%08lx", static_cast<unsigned long>(static_cast<uint32_t>(adr)));
  screen_.gotoxy(37, 12);
  adr2 = GetHexValue(screen_, keyboard_, adr);
  screen_.textbackground(kBlue);
  // A cancelled field leaves the address alone, but the page is still read again below, which also
  // drops edits not yet written.
  if (adr2 != kCancelValue) adr = adr2;
  Grab();
}

void App::FreezeOrResume() {
  screen_.textcolor(kLightGrey);
  screen_.textbackground(kBlue);
  screen_.gotoxy(14, 2);
  // The status word is shown either way: read before a resume, by the freeze.
  const bool frozen = ConsoleFrozen(link_);
  uint32_t status = 0;
  std::string message;  // the status row says it
  if (frozen) {
    status = static_cast<uint32_t>(GetStatus(link_));
  } else {
    (void)FreezeConsole(link_, &status, &message);
  }
  screen_.gotoxy(14, 2);  // as at start-up: a link message may have moved it
  screen_.cprintf("%08lx", static_cast<unsigned long>(status));
  if (frozen) {
    screen_.cputs("          ");
    (void)ResumeConsole(link_, &message);
  } else {
    screen_.cputs(" (freezed)");
  }
}

// Only flips cont and its label; the reading is done by the job set up in the constructor. That
// job also runs after a key, so the first diff follows in the same pass.
void App::ToggleContinuous() {
  screen_.textcolor(kLightGrey);
  screen_.textbackground(kBlue);
  screen_.gotoxy(33, 2);
  if (cont == 1) {
    cont = 0;
    screen_.cputs("            ");
  } else {
    screen_.cputs("(cont. diff)");
    cont = 1;
  }
}

void App::Reset() {
  std::string message;
  (void)ResetConsole(link_, &message);
  ShowMessage(screen_, message);
}

// The editor changes only buffer2 and the marks; the console gets the bytes when F3 calls Write().
// The callback adds an address to the watch list and shows the answer in the message area.
void App::Edit() {
  EditBuffer(screen_, keyboard_, adr, buffer2, changed, [this](int32_t address) {
    ShowMessage(screen_, watch.AddAddress(static_cast<uint32_t>(address)));
  });
  const int edited = ChangedBytes();
  if (edited == 0) {
    // Left without an edit: the editor's keys go, what 'w' said stays.
    if (screen_.Text(kMessageCol, kMessageRow, kMessageCells).rfind(kEditorMessage, 0) == 0) {
      ClearMessage(screen_);
    }
    return;
  }
  char text[kMessageCells + 1];
  std::snprintf(text, sizeof text, "%d byte%s edited, F3 writes %s", edited,
                edited == 1 ? "" : "s", edited == 1 ? "it" : "them");
  ShowMessage(screen_, text);
}

void App::ShowPage() {
  screen_.textcolor(kLightGrey);
  RepaintGrab();
}

// The screen returns an address to look at, or nothing. With an address the page is read from
// there; without one the old grab is painted again, edits included.
void App::OpenWatchList() {
  const std::optional<uint32_t> show = RunWatchScreen(link_, screen_, keyboard_, watch, this);
  if (show) {
    adr = static_cast<int32_t>(*show);
    Grab();
  } else {
    ShowPage();
  }
  if (watch.unsaved) ShowMessage(screen_, "watch list not saved (w, then s)");
}

void App::OpenCheats() {
  // The rows below 25 are the cheat list's while it is open, not the panel's.
  watch.below_in_use = true;
  {
    struct Give {
      WatchSession& w;
      ~Give() { w.below_in_use = false; }
    } give{watch};
    RunCheatScreen(link_, screen_, keyboard_, cheats, this);
  }
  ShowPage();
  if (!CheatsNotSaved(cheats).empty()) ShowMessage(screen_, "cheats not saved (c, then s)");
}

void App::OpenCode() {
  // The rows below 25 are the code screen's while it is open.
  watch.below_in_use = true;
  {
    struct Give {
      WatchSession& w;
      ~Give() { w.below_in_use = false; }
    } give{watch};
    RunCodeScreen(link_, screen_, keyboard_, code_view, this, static_cast<uint32_t>(adr));
  }
  ShowPage();
}

void App::Dump() {
  const std::string message = RunDumpDialog(link_, screen_, keyboard_, transfer, this);
  ShowPage();
  Say(message);
}

void App::Load() {
  const std::string message = RunLoadDialog(link_, screen_, keyboard_, transfer, this);
  Grab();  // the page may hold loaded bytes now
  Say(message);
}

// Remembers whether the message needed a box over the page. RunCommand() and the continuous diff
// look at message_box_ to know that its sides must be cleared.
void App::Say(const std::string& message) { message_box_ = ShowWholeMessage(screen_, message); }

void App::Search() {
  if (SearchDialog(link_, screen_, keyboard_, search, adr) == SearchOutcome::kCancelled) {
    RepaintGrab();
  } else {
    Grab();
    SayFound();
  }
}

// Enter on a candidate shows the page from there; ESC shows the page that
// was on view, from the grab, without a read.
void App::HuntValue() {
  // A session keeps the watch list's entries and gives them back, added.
  hunt_side.watches = [this] { return watch.list.entries(); };
  hunt_side.take_watches = [this](const std::vector<WatchEntry>& entries) { session.AddWatches(entries); };
  HuntScreen screen(link_, screen_, keyboard_, hunt, this, &hunt_side);
  screen.SetWatch([this](uint32_t address, HuntType type) { return watch.AddAddress(address, type); });
  uint32_t chosen = 0;
  // The rows below 25 are the hunt list's while it is open, not the panel's.
  watch.below_in_use = true;
  const bool ran = [&] {
    struct Give {
      WatchSession& w;
      ~Give() { w.below_in_use = false; }
    } give{watch};
    return screen.Run(&chosen);
  }();
  if (ran) {
    adr = static_cast<int32_t>(chosen);
    Grab();
  } else {
    ShowPage();
  }
}

void App::SearchNextMatch() {
  SearchNext(link_, screen_, keyboard_, search, adr);
  Grab();
  SayFound();
}

// The order matters: a match is reported first, then a search that was stopped, with the place it
// reached. Only when neither holds does the message say there was no match up to the end address.
void App::SayFound() {
  char text[kMessageCells + 1];
  if (search.found) {
    std::snprintf(text, sizeof text, "found at $%08lx",
                  static_cast<unsigned long>(static_cast<uint32_t>(search.tmp)));
  } else if (search.stopped) {
    std::snprintf(text, sizeof text, "search stopped at $%08lx",
                  static_cast<unsigned long>(static_cast<uint32_t>(search.stopped_at)));
  } else {
    std::snprintf(text, sizeof text, "no match to $%08lx",
                  static_cast<unsigned long>(static_cast<uint32_t>(search.send)));
  }
  ShowMessage(screen_, text);
}

}  // namespace memkite
