// SPDX-License-Identifier: MIT
#include "session/session.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "hunt/hunt_session.h"
#include "platform/number_text.h"
#include "watch/watch_file.h"

namespace memkite {

namespace {

// The patches the quit question names by address, the rest counted: the
// line fits the question's box.
constexpr size_t kPatchesNamed = 3;

// Only 1 takes the singular, so 0 reads as "0 locks".
std::string Counted(size_t n, const char* one, const char* more) {
  return std::to_string(n) + " " + (n == 1 ? one : more);
}

}  // namespace

// The debugger is made on the first call and kept; later calls return the same one and do not use
// their arguments.
Debugger& Session::StartDebugger(ConsoleMemory& memory, Clock& clock) {
  if (!debugger_) debugger_ = std::make_unique<Debugger>(memory, clock);
  return *debugger_;
}

bool Session::LocksWanted() const { return watch_.LockedCount() > 0 || cheats_.Running(); }

// Exactly one of the two runs: with a cheat running, its round is given the watch list as well, so
// a separate pass for the locks would write them twice.
void Session::LockRound(Link& link) {
  if (cheats_.Running()) {
    cheats_.Round(link, &watch_);  // the locks' writes in the same round
  } else {
    WriteLocks(link, watch_);
  }
}

bool Session::WriteDueLocks(Link& link, uint64_t now_us) {
  // The timer is not asked while there is nothing to write. True means that a round was run, not
  // that its writes succeeded.
  if (!LocksWanted() || !locks_.Due(now_us)) return false;
  LockRound(link);
  return true;
}

// Each entry is compared with the list as it grows, so a duplicate within `entries` is dropped
// too: a, a, b with b already there adds 1.
size_t Session::AddWatches(const std::vector<WatchEntry>& entries) {
  size_t added = 0;
  for (const WatchEntry& e : entries) {
    const auto& have = watch_.entries();
    if (std::find(have.begin(), have.end(), e) != have.end()) continue;
    watch_.Add(e);
    watch_unsaved_ = true;
    ++added;
  }
  return added;
}

// With `keep`, the chains already held are narrowed to those KeepChains returns; `options` is not
// used and *truncated stays false. Otherwise a new search replaces them.
void Session::ScanPointers(const ImageSource& ram, uint32_t target, bool keep, const PointerScanOptions& options,
                           bool* truncated) {
  *truncated = false;
  if (keep) {
    chains_ = KeepChains(chains_, ram, target);
    return;
  }
  PointerScanResult r = FindPointerChains(ram, target, options);
  chains_ = std::move(r.chains);
  chains_found_ = true;
  *truncated = r.truncated;
}

std::string Session::SessionFile(const std::string& name) const { return name; }

// Without a data folder the name stays relative, so the file lands in the working directory.
std::string Session::OwnFile(const std::string& leaf) const {
  return data_folder_.empty() ? leaf : data_folder_ + "/" + leaf;
}

bool Session::SaveHuntSession(const Hunt& hunt, const std::string& path, size_t undo_steps,
                              const std::vector<WatchEntry>& watches, std::string* error) const {
  const HuntSession session{link_name_, watches, patches_};
  return SaveSession(path, hunt, session, undo_steps, error);
}

bool Session::HuntSessionLink(const std::string& path, std::string* made_on, std::string* error) const {
  return SessionLink(path, made_on, error);
}

// Everything is read into locals first, so a file that fails to load leaves *hunt, *watches and
// the patches as they were. On success the hunt and the watches are replaced, while the patches
// are merged into the session's own. `patches_added` may be null.
bool Session::LoadHuntSession(const std::string& path, Hunt* hunt, std::vector<WatchEntry>* watches,
                              std::string* error, size_t* patches_added) {
  Hunt loaded;
  HuntSession session;
  if (!LoadSession(path, &loaded, &session, error)) return false;
  *hunt = std::move(loaded);
  *watches = std::move(session.watches);
  const size_t added = patches_.AddMissing(session.patches);
  if (patches_added != nullptr) *patches_added = added;
  return true;
}

bool Session::LoadCheatList(Link& link, const std::string& path, CheatFileRead* read,
                            std::vector<std::string>* left, std::string* error) {
  // Read before a cheat is touched: a bad file leaves the old cheats running.
  if (!LoadCheatFile(path, read, error)) return false;
  // The old cheats are switched off while they are still in the list, as SwitchOff finds them by
  // index; after Replace the indexes belong to the new ones.
  for (size_t i = 0; i < cheats_.size(); ++i) cheats_.SwitchOff(link, i);
  *left = cheats_.Replace(std::move(read->cheats));
  // A moved-from vector holds no particular contents, so it is emptied for the caller, who still
  // gets the rest of `read`.
  read->cheats.clear();
  cheat_format_ = read->format;
  // Taken after Replace, so that unsaved changes are counted from the list as it now stands.
  cheats_saved_ = cheats_.cheats();
  // Cheats that come in running are written at once, not at the next round due.
  if (cheats_.Running()) cheats_.Round(link, &watch_);
  return true;
}

std::vector<std::string> Session::CheatsNotSaved() const {
  return CheatChanges(cheats_saved_, cheats_.cheats(), cheat_format_);
}

namespace {

// An empty path, or one that stat fails on, counts as not there, so a list not saved yet is passed
// over at the start without a problem.
bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// Returns a text such as "3 watches, 2 cheats", empty when nothing came back. A file that fails
// adds its error to `problems`, and the other is still tried.
std::string Session::LoadListsAtStart(Link& link, std::vector<std::string>* problems) {
  std::vector<std::string> back;
  std::string error;
  if (FileExists(watch_file_)) {
    std::vector<WatchEntry> entries;
    if (LoadWatchFile(watch_file_, &entries, &error)) {
      for (const WatchEntry& e : entries) watch_.Add(e);
      // These entries came from the file, so they are not changes to save.
      watch_unsaved_ = false;
      if (!entries.empty()) back.push_back(Counted(entries.size(), "watch", "watches"));
    } else {
      problems->push_back(error);
    }
  }
  if (FileExists(cheat_file_)) {
    CheatFileRead read;
    std::vector<std::string> left;
    if (LoadCheatList(link, cheat_file_, &read, &left, &error)) {
      // Counted in cheats_, because LoadCheatList has emptied read.cheats by now.
      if (cheats_.size() != 0) back.push_back(Counted(cheats_.size(), "cheat", "cheats"));
    } else {
      problems->push_back(error);
    }
  }
  std::string said;
  for (const std::string& b : back) said += (said.empty() ? "" : ", ") + b;
  return said;
}

size_t Session::CheatsOn() const {
  size_t on = 0;
  for (const Cheat& c : cheats_.cheats()) on += c.on ? 1 : 0;
  return on;
}

// One line for each kind of loss; an empty list means that quitting loses nothing. The number of
// cheats on comes from the caller.
std::vector<std::string> Session::WhatQuitLoses(size_t cheats_on) const {
  std::vector<std::string> lost;
  if (WatchToSave()) lost.push_back(Counted(watch_.size(), "watch entry", "watch entries") + " not saved");
  const std::vector<std::string> changes = CheatsNotSaved();
  if (!changes.empty()) {
    std::string named;
    for (const std::string& c : changes) named += (named.empty() ? "" : ", ") + c;
    lost.push_back(Counted(changes.size(), "cheat change", "cheat changes") + " not saved: " + named);
  }
  const int locks = watch_.LockedCount();
  if (locks > 0) {
    lost.push_back(Counted(static_cast<size_t>(locks), "lock", "locks") + " running: " +
                   (locks == 1 ? "its value is" : "their values are") + " no longer held");
  }
  if (cheats_on > 0) {
    lost.push_back(Counted(cheats_on, "cheat", "cheats") + " on: " + (cheats_on == 1 ? "it stops" : "they stop"));
  }
  // Quitting writes nothing back: the code stays patched, and this run's
  // record of the words it replaced goes.
  std::vector<uint32_t> on;
  for (const Patch& p : patches_.patches()) {
    if (p.on) on.push_back(p.address);
  }
  if (!on.empty()) {
    std::string line = Counted(on.size(), "patch", "patches") + " on, left in RAM:";
    // With five patches on, the line names the first three and ends in " +2".
    for (size_t i = 0; i < on.size() && i < kPatchesNamed; ++i) line += " " + Hex8(on[i]);
    if (on.size() > kPatchesNamed) line += " +" + std::to_string(on.size() - kPatchesNamed);
    lost.push_back(line);
  }
  return lost;
}

// The watches go first. If the cheats then fail, the watches are already saved and marked so, and
// a second call has only the cheats left to write.
bool Session::SaveAll(std::string* error) {
  if (WatchToSave()) {
    if (watch_file_.empty()) {
      *error = "no watch file: w, then f names one";
      return false;
    }
    if (!SaveWatchFile(watch_file_, watch_.entries(), error)) return false;
    // Cleared only after the write succeeded, so a failed save still counts as unsaved.
    watch_unsaved_ = false;
  }
  if (CheatsToSave()) {
    if (cheat_file_.empty()) {
      *error = "no cheat file: c, then s names one";
      return false;
    }
    if (!SaveCheatFile(cheat_file_, cheats_.cheats(), cheat_format_, error)) return false;
    // The list just written becomes the one later changes are measured against.
    cheats_saved_ = cheats_.cheats();
  }
  return true;
}

}  // namespace memkite
