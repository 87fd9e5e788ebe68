// SPDX-License-Identifier: MIT
// The application: screen frame, main loop, key commands and shutdown.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "app/options.h"
#include "view/search_dialog.h"
#include "debug/console_memory.h"
#include "debug/debugger.h"
#include "link/link.h"
#include "view/background_work.h"
#include "view/cheat_screen.h"
#include "view/code_screen.h"
#include "view/help_overlay.h"
#include "view/hunt_screen.h"
#include "hunt/hunt.h"
#include "view/memory_view.h"
#include "view/side_panel.h"
#include "view/transfer_dialog.h"
#include "view/watch_screen.h"
#include "session/session.h"

namespace memkite {

// Farewell written to standard output at the normal end.
inline constexpr const char kFarewell[] = "\n\nThanx for using MEMKITE !\n\n";
// The function-key bar on row 25 (79 characters; column 80 stays blank).
inline constexpr const char kKeyBar[] =
    " F1-Grab|F2-Diff|F3-Wrt|F4-Adr|F5-S/R|F6-Cdi|F7-Rst|F8-Edt|F9-Srch|F10-SrchNxt ";

// Work that the main loop runs at a steady rate between keys (the
// continuous-diff refresh, and whatever else wants the console looked at
// now and then). The loop sleeps until the earliest job that is wanted is
// due, or until a key comes.
struct PeriodicJob {
  const char* name = "";
  uint64_t period_us = 0;         // 0: at the end of every pass, as fast as the link goes
  std::function<bool()> wanted;   // whether the job runs at all now; empty: always
  std::function<void()> run;
  bool after_key = false;         // also at the end of every pass that read a key
  bool in_screens = false;        // also while a screen of its own (the watch list) waits for keys
  uint64_t next_due_us = 0;       // keyboard clock; 0: due at once
};

// The program from the frame to the farewell, over a link, on a screen and a
// keyboard. Holds the application state for the whole
// run; every test builds a fresh one.
class App : public BackgroundWork {
 public:
  // One row of the main loop's key table: the key, a short name, the help
  // text that the help overlay shows, and the command (null: quit). The loop
  // runs what this table binds and the overlay lists the same rows, so the
  // keys shown and the keys bound never differ.
  struct Command {
    KeyCode code;
    const char* name;
    const char* help;
    void (App::*run)();
  };
  static std::span<const Command> Commands();
  // What the help overlay (?) lists: the main screen's rows from Commands(),
  // then the key table of every other screen, dialog and field.
  static std::vector<HelpSection> HelpSections();

  // Takes port, resume, cont and adr from the options (link.port and
  // link.resume() are set here).
  App(Link& link, Screen& screen, Keyboard& keyboard, const Options& options);
  ~App() override;
  // The job that looks at the breakpoints' stub (job 3): wanted while it is
  // in RAM, every 100 ms, also under the screens: a stop is seen and hears
  // from the PC.
  static constexpr size_t kDebugJob = 3;

  // Paints the frame, runs the main loop until ESC, then the shutdown (clear
  // screen, farewell). Returns the exit status, 0. ESC during a link wait
  // throws ExitRequest{255} out of here.
  int Run();

  // The pieces of Run, for tests: Start paints the frame and shows the first
  // page; MainLoop runs passes until ESC; Shutdown clears and says goodbye.
  void Start();
  void PaintFrame();
  void MainLoop();
  void Shutdown();
  // One pass of the main loop with key code `key` (0: none): the command,
  // then the jobs that are due (the refresh while continuous diff is on: at
  // the end of every pass that read a key, else when its period is up).
  void Pass(KeyCode key);
  // After a pass that read no key: sleeps until a key comes or the earliest
  // wanted job is due; with no job wanted, until a key comes. Returns at once
  // when a job is due already.
  void WaitForWork();

  // Adds a job to the main loop; returns its index in jobs(). At most
  // kMaxJobs.
  size_t AddJob(PeriodicJob job);
  static constexpr size_t kMaxJobs = 8;
  PeriodicJob& job(size_t i) { return jobs_[i]; }
  size_t job_count() const { return job_count_; }
  // The job that refreshes the page while continuous diff is on (job 0).
  static constexpr size_t kRefreshJob = 0;
  // The job that writes the watch list's locks and runs the cheats that are
  // on (job 1): wanted while any entry is locked or any cheat is on, at
  // watch.locks' rate, also under the tools' screens.
  static constexpr size_t kLockJob = 1;
  // The job that keeps the cells beyond 80x25 (job 2): wanted while the
  // terminal is larger; every 100 ms it reads the values the side panel
  // shows, adds them to their histories and paints the panel, so that a
  // resize shows its new layout within that time.
  static constexpr size_t kPanelJob = 2;

  // BackgroundWork, for the screens that wait for keys themselves: the jobs
  // marked in_screens.
  void RunDue() override;
  void WaitUntil(uint64_t until_us) override;

  // Application state.
  int32_t adr;
  int32_t adr2 = 0;
  int running = 1;
  int cont;
  KeyCode ch = 0;
  SearchState search;
  Session session;  // the run's domain state: the hunt, the lists, their files
  Hunt& hunt = session.hunt();  // the value hunt, kept while the program runs
  HuntSide hunt_side{session};  // the hunt's triage, pointer chains and where sessions go
  uchar buffer[kBufferSize] = {};   // compare buffer: reads of F2 and the refresh
  uchar buffer2[kBufferSize] = {};  // grab buffer: the page at adr, as edited
  WatchSession watch{session};      // the watch list and its locks
  CheatSession cheats{session};     // the cheat list; those on run with the locks
  CodeSession code_view{session};   // the code screen: raw forms, where Enter came from
  // Breakpoints over this link (the code screen's b, c, s): taken out at
  // the end of the run.
  Debugger& debugger() { return session.debugger(); }
  TransferState transfer;           // what the dump and load dialogs offer
  CheatsOnQuery cheats_on;          // the names of the cheats on (empty: none)
  bool quit_unasked = false;        // -y
  // What quitting now would lose, a line each (a watch list not saved, locks
  // running, cheats on); empty when nothing.
  std::vector<std::string> WhatQuitLoses() const;
  // changed[k] != 0: byte k of the grab was typed into in the editor since
  // the grab was read. F3 writes just those bytes when there are any.
  uchar changed[kPageSize] = {};

 private:
  void Grab();
  void Help();
  // Paints the grab without a read, edited bytes marked.
  void RepaintGrab();
  int ChangedBytes() const;
  void Diff();
  void Write();
  void AddressDialog();
  void FreezeOrResume();
  void ToggleContinuous();
  void Reset();
  void Edit();
  void Search();
  void SearchNextMatch();
  void OpenWatchList();
  void OpenCheats();
  void OpenCode();
  void Dump();
  void Load();
  // After a tool's screen or dialog: the page as it was, without a read.
  void ShowPage();
  // Says in the message area whether the last search matched.
  void SayFound();
  void HuntValue();
  // adr moves by the step, wrapping modulo 2^32, and the page there is grabbed.
  void Move(int32_t step);
  void Up() { Move(-16); }
  void PageUp() { Move(-kPageSize); }
  void Left() { Move(-1); }
  void Right() { Move(1); }
  void Down() { Move(16); }
  void PageDown() { Move(kPageSize); }
  void RunCommand(KeyCode code);
  // ESC on the main screen: true when the program may end now. With work
  // that quitting would lose (a watch list not saved, locks running, cheats
  // on) it asks once: s saves the watch list and quits, q quits anyway, ESC
  // goes back. -y quits unasked.
  bool MayQuit();
  void RefreshOutside();
  void PaintOutsideNow();
  // A message of the last command, whole (message_area.h).
  void Say(const std::string& message);
  void RunDueJobs(bool after_key, bool screens_only = false);
  // Sleeps until a key comes, `until_us` (0: no such time) or the earliest
  // wanted job (marked in_screens, when screens_only) is due; returns at once
  // when that time has come already.
  void WaitForJobs(uint64_t until_us, bool screens_only);

  Link& link_;
  Screen& screen_;
  Keyboard& keyboard_;
  LinkConsoleMemory debug_memory_{link_};  // the session's debugger acts on it
  PeriodicJob jobs_[kMaxJobs];
  size_t job_count_ = 0;
  // What the side panel showed last, to paint it again at once on a resize.
  bool message_box_ = false;  // a long message's box is over the page
  size_t panel_first_ = 0;
  std::vector<uint32_t> panel_values_;
  // What the quit's save wrote where, said after the farewell ("": nothing).
  std::string saved_note_;
  std::vector<bool> panel_known_;
};

}  // namespace memkite
