// SPDX-License-Identifier: MIT
// The cheat screen: the cheat list with each cheat's state and support
// label, in the view area (rows 4 to 23). Space switches the selected cheat
// (a small menu picks the value of its '?' digits), Enter shows its lines,
// e edits it, n makes a new one from typed lines (each checked as it is
// typed), o and s load and save the cheat file. The cheats that are on run
// in the main loop's lock job, on the locks' clock.
#pragma once
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "link/link.h"
#include "cheats/cheat_file.h"
#include "cheats/code_engine.h"
#include "session/session.h"
#include "view/background_work.h"

namespace memkite {

// What the cheat screen works with for the whole run: the session's cheat
// list, its file and format and the list as last saved, and the selection.
struct CheatSession {
 private:
  std::unique_ptr<Session> own_;  // when made without a session

 public:
  CheatSession() : CheatSession(std::make_unique<Session>()) {}  // a session of its own
  explicit CheatSession(Session& s)
      : engine(s.cheats()), file(s.cheat_file()), format(s.cheat_format()), saved(s.cheats_saved()),
        session(&s) {}

  CodeEngine& engine;
  std::string& file;     // the cheat file: the default one, or the one named last
  CheatFormat& format;   // as the file was read; saves keep it
  std::vector<Cheat>& saved;  // the list as last loaded or saved
  Session* session;      // the session that holds them

  size_t selected = 0;
  size_t top = 0;
  int visible = 14;  // cheats shown at once: 14, more on a tall terminal

 private:
  explicit CheatSession(std::unique_ptr<Session> own) : CheatSession(*own) { own_ = std::move(own); }
};

enum class CheatAction {
  kUp, kDown, kPageUp, kPageDown, kHome, kEnd, kSwitch, kLines, kClose,
  kEdit, kNew, kDelete, kLoad, kSave, kFile,
};

struct CheatKey {
  ScreenKeyCode code;
  const char* label;
  const char* help;
  CheatAction action;
};

// Every key of the cheat screen.
std::span<const CheatKey> CheatScreenKeys();

inline constexpr int kCheatTitleRow = 4;
inline constexpr int kCheatHeaderRow = 5;
inline constexpr int kCheatFirstRow = 6;
inline constexpr int kCheatRows = 14;  // rows 6 to 19
inline constexpr int kCheatMessageRow = 20;
inline constexpr int kCheatHelpRow = 21;  // to 23

// What a save would change of the file: "NAME switched on", ... (see
// CheatChanges); empty when there is nothing to save.
std::vector<std::string> CheatsNotSaved(const CheatSession& s);

// Paints the whole view area.
void PaintCheatScreen(Screen& screen, const CheatSession& s, const std::string& message);

// Loads s.file into the session (the cheats that are on switched off first,
// with their write-backs). Returns the message for the user: the count, or
// the first problem and how many more.
std::string LoadCheats(Link& link, CheatSession& s);

// Runs the screen until ESC. `work` (may be null) goes on between keys: the
// main loop's lock job, which runs the cheats that are on.
void RunCheatScreen(Link& link, Screen& screen, Keyboard& keyboard, CheatSession& s, BackgroundWork* work,
                    std::string message = {});

}  // namespace memkite
