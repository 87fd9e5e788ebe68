// SPDX-License-Identifier: MIT
// The run's domain state, one for the whole run whichever front end drives
// it (the screens, the command mode and shell, the GDB server): the hunt with
// its snapshots, triage and pointer chains; the watch list with its locks'
// clock; the code engine with its cheat list; the console's code (names,
// patches); the files they are kept in and
// what is not saved yet. The workflows that several front ends share are
// written here once: a list loaded and saved, the round of locks and cheats,
// a pointer scan new or kept, a hunt session saved and loaded with the link
// check, what quitting would lose, saving all. The front ends parse, ask and
// print; the session does. It holds no UI state (selection, scroll) and
// reaches no screen or keyboard: the link comes in with each call that needs
// the console (the breakpoint engine is given its console once, by the
// front end that drives it).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cheats/cheat_file.h"
#include "cheats/code_engine.h"
#include "code/patch_list.h"
#include "code/symbols.h"
#include "debug/console_memory.h"
#include "debug/debugger.h"
#include "hunt/hunt.h"
#include "hunt/triage.h"
#include "link/link.h"
#include "memory/pointer_chain.h"
#include "memory/pointer_scan.h"
#include "watch/watch_io.h"
#include "watch/watch_list.h"

namespace memkite {

class Session {
 public:
  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The hunt, kept while the program runs, and what it keeps beside itself.
  Hunt& hunt() { return hunt_; }
  const Hunt& hunt() const { return hunt_; }
  Triage& triage() { return triage_; }
  // The chains of the last pointer scan, narrowed by keeps; chains_found()
  // once a scan ran (a kept list may be empty).
  std::vector<PointerChain>& chains() { return chains_; }
  bool& chains_found() { return chains_found_; }

  // The watch list, its locks' rate and its file ("": none named).
  WatchList& watch() { return watch_; }
  const WatchList& watch() const { return watch_; }
  LockClock& locks() { return locks_; }
  std::string& watch_file() { return watch_file_; }
  bool& watch_unsaved() { return watch_unsaved_; }  // changed since the last save or load

  // The cheat list and the engine that runs the cheats that are on, its file
  // and the format it was read in (saves keep it).
  CodeEngine& cheats() { return cheats_; }
  const CodeEngine& cheats() const { return cheats_; }
  std::string& cheat_file() { return cheat_file_; }
  CheatFormat& cheat_format() { return cheat_format_; }
  std::vector<Cheat>& cheats_saved() { return cheats_saved_; }  // the list as last loaded or saved
  // The changes since, one line each (CheatChanges).
  std::vector<std::string> CheatsNotSaved() const;

  // The console's code: the names loaded, the patches made, and gp as the
  // cross-references last gave it (gp_known).
  SymbolTable& symbols() { return symbols_; }
  const SymbolTable& symbols() const { return symbols_; }
  PatchList& patches() { return patches_; }
  const PatchList& patches() const { return patches_; }
  bool& gp_known() { return gp_known_; }
  uint32_t& gp() { return gp_; }

  // The breakpoint engine, one for the run: the breakpoints, the stub and a
  // stop belong to the session, whichever front end planted them. The front
  // end that drives the console starts it over its console memory and clock
  // (StartDebugger; it returns the one already started when there is one)
  // and, on every way out, finishes it so that nothing planted stays in
  // console RAM. has_debugger() once started. REQUIRES for debugger():
  // has_debugger(); for StartDebugger: `memory` and `clock` outlive every use
  // of the debugger.
  Debugger& StartDebugger(ConsoleMemory& memory, Clock& clock);
  bool has_debugger() const { return debugger_ != nullptr; }
  Debugger& debugger() { return *debugger_; }

  // What a hunt session names as its link ("card", "sim", ...), and the
  // folder a bare session name is kept in ("": the current folder).
  std::string& link_name() { return link_name_; }
  std::string& data_folder() { return data_folder_; }

  // The locks and the cheats that are on. LocksWanted: any entry locked or
  // any cheat on. LockRound writes them once: a cheat round (the locks'
  // writes in the same round) while a cheat is on, else the locks alone.
  // WriteDueLocks runs a round when one is wanted and the locks' clock says
  // it is due at `now_us`; returns whether it ran.
  bool LocksWanted() const;
  void LockRound(Link& link);
  bool WriteDueLocks(Link& link, uint64_t now_us);

  // Puts the entries that are not on the watch list yet on it (a loaded
  // hunt session's, a pointer chain to follow); the list is then not saved.
  // Returns how many were added.
  size_t AddWatches(const std::vector<WatchEntry>& entries);

  // The pointer chains to `target` in `ram`: a new scan (with `options`;
  // *truncated when it kept only the most it may), or with `keep` those of
  // the last scan that still lead there. REQUIRES: chains_found() for keep.
  void ScanPointers(const ImageSource& ram, uint32_t target, bool keep, const PointerScanOptions& options,
                    bool* truncated);

  // Files. A name the user types is relative to the current folder, as
  // every program takes it (SessionFile); the program's own files, the names
  // it makes and offers, live in the data folder (OwnFile: `leaf` there, or
  // in the current folder when no data folder is known).
  std::string OwnFile(const std::string& leaf) const;

  // Hunt sessions. SessionFile: the file a name the user typed names. SaveHuntSession writes `hunt` (the session's,
  // or a screen's own; with at most `undo_steps` undo steps), `watches`,
  // the watch entries it keeps, and the patch list; LoadHuntSession reads
  // one back: *hunt replaced, its watch entries in *watches for the caller
  // to add (AddWatches), its patches at addresses the patch list has none at
  // added to it (the list's own say what this run wrote), how many in
  // *patches_added. Before a load,
  // HuntSessionLink says the link a file was made on, and SameLink whether
  // that is this run's; a front end asks (or refuses) when not. Each returns
  // false with the reason in *error, the state as it was.
  std::string SessionFile(const std::string& name) const;
  bool SaveHuntSession(const Hunt& hunt, const std::string& path, size_t undo_steps,
                       const std::vector<WatchEntry>& watches, std::string* error) const;
  bool HuntSessionLink(const std::string& path, std::string* made_on, std::string* error) const;
  bool SameLink(const std::string& made_on) const { return made_on == link_name_; }
  bool LoadHuntSession(const std::string& path, Hunt* hunt, std::vector<WatchEntry>* watches,
                       std::string* error, size_t* patches_added = nullptr);

  // Loads the cheat list at `path` in place of the one held: the cheats that
  // are on are switched off first (with their write-backs); a cheat of the
  // new list that is on runs a round at once. On success returns true with
  // the file's problems and format in *read (its cheats taken) and the lines
  // the engine left in *left; the list is then the one saved. On failure (the file)
  // returns false with the reason, the list kept.
  bool LoadCheatList(Link& link, const std::string& path, CheatFileRead* read, std::vector<std::string>* left,
                     std::string* error);

  // At the start of a run: the watch list and the cheat list kept in their
  // files last time (watch_file(), cheat_file()), each loaded when its file
  // exists; a file that does not is no error. Returns what came back for a
  // message, "" when nothing did ("3 watches, 2 cheats"), and the problems
  // of a file that exists but cannot be read in *problems, one line each,
  // naming the file (the list stays empty then).
  std::string LoadListsAtStart(Link& link, std::vector<std::string>* problems);

  // Quitting. WatchToSave: the watch list has entries that are not saved;
  // CheatsToSave: the cheat list has changes that are not. WhatQuitLoses: what quitting now would lose, a line each (a list
  // not saved, locks running, the `cheats_on` cheats on, the patches that are
  // on, named: quitting leaves them in RAM); empty when nothing.
  // SaveAll saves each list that has changes to its own file; on failure
  // (no file named, or the file) returns false with the reason, the lists
  // saved before it saved.
  bool WatchToSave() const { return watch_unsaved_ && !watch_.empty(); }
  bool CheatsToSave() const { return !CheatsNotSaved().empty(); }
  size_t CheatsOn() const;
  std::vector<std::string> WhatQuitLoses(size_t cheats_on) const;
  bool SaveAll(std::string* error);

 private:
  Hunt hunt_;
  Triage triage_;
  std::vector<PointerChain> chains_;
  bool chains_found_ = false;
  WatchList watch_;
  LockClock locks_;
  std::string watch_file_;
  bool watch_unsaved_ = false;
  CodeEngine cheats_;
  std::string cheat_file_;
  CheatFormat cheat_format_ = CheatFormat::kSectioned;
  std::vector<Cheat> cheats_saved_;
  SymbolTable symbols_;
  PatchList patches_;
  bool gp_known_ = false;
  uint32_t gp_ = 0;
  std::unique_ptr<Debugger> debugger_;
  std::string link_name_ = "card";
  std::string data_folder_;
};

}  // namespace memkite
