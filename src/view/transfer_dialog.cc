// SPDX-License-Identifier: MIT
#include "view/transfer_dialog.h"

#include <cstdio>
#include <functional>
#include <sstream>
#include <vector>

#include "platform/atomic_file.h"
#include "memory/dump.h"
#include "session/dump_run.h"
#include "platform/number_text.h"
#include "watch/watch_list.h"
#include "view/line_field.h"
#include "view/progress_bar.h"

namespace memkite {

namespace {

constexpr int kBoxX = kDialogX, kBoxY = kDialogY, kBoxW = kDialogWidth;

// The line as `before` words, then a file name that may hold blanks, then
// `after` words: the fields in that order, or none when one is missing.
std::vector<std::string> Fields(const std::string& line, int before, int after) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  if (static_cast<int>(words.size()) < before + 1 + after) return {};
  // The name is what stands between the words around it, blanks and all.
  size_t from = 0;
  for (int i = 0; i < before; ++i) from = line.find(words[i], from) + words[i].size();
  size_t to = line.size();
  for (int i = 0; i < after; ++i) to = line.rfind(words[words.size() - 1 - i], to - 1);
  const size_t first = line.find_first_not_of(" \t", from);
  const size_t last = line.find_last_not_of(" \t", to - 1);
  std::vector<std::string> fields(words.begin(), words.begin() + before);
  fields.push_back(line.substr(first, last + 1 - first));
  fields.insert(fields.end(), words.end() - after, words.end());
  return fields;
}

// The progress callback of a transfer: the bar after every page, ESC cancels.
TransferProgress ProgressBox(Keyboard& keyboard, Screen& screen, const std::string& title) {
  const uint64_t start = keyboard.clock().NowMicros();
  return [&keyboard, &screen, title, start](uint64_t done, uint64_t total) {
    PaintProgress(screen, title, done, total, keyboard.clock().NowMicros() - start);
    return GoOnUnlessEscape(keyboard);
  };
}

// The dialog's question, or after a refusal the reason instead, over two
// lines of the box, with the line as the user typed it to mend or leave.
bool AskAgain(Screen& screen, Keyboard& keyboard, BackgroundWork* work, const char* title,
              const std::string& reason, std::string* text,
              const std::function<void(ScreenKeyCode)>& other = {}) {
  constexpr int kText = kBoxW - 4;
  if (reason.empty()) {
    OpenDialogBox(screen, 4);
    screen.cputs(title);
    return EditLine(screen, keyboard, work, kBoxX + 2, kBoxY + 2, kText, 250, text, other);
  }
  OpenDialogBox(screen, 5);
  size_t cut = reason.size() <= kText ? reason.size() : reason.rfind(' ', kText);
  if (cut == std::string::npos || cut == 0) cut = kText;
  screen.textcolor(kWhite);
  screen.cputs(reason.substr(0, cut).c_str());
  screen.gotoxy(kBoxX + 2, kBoxY + 2);
  screen.cputs(reason.substr(cut + (cut < reason.size() && reason[cut] == ' ' ? 1 : 0), kText).c_str());
  screen.textcolor(kLightGrey);
  return EditLine(screen, keyboard, work, kBoxX + 2, kBoxY + 3, kText, 250, text, other);
}

// The dump dialog's title, with the state of the check that Tab switches.
std::string DumpTitle(bool verify) {
  return std::string("Dump START LENGTH FILE (hex, hex, name)   Tab: check ") +
         (verify ? "ON " : "off");
}

}  // namespace

void PaintProgress(Screen& screen, const std::string& title, uint64_t done, uint64_t total,
                   uint64_t elapsed_us) {
  OpenDialogBox(screen, 5);
  screen.cputs(title.substr(0, kBoxW - 4).c_str());
  screen.gotoxy(kBoxX + 2, kBoxY + 2);
  PutProgressBar(screen, kBoxW - 4, done, total);
  char line[96];
  std::snprintf(line, sizeof line, "%llu of %llu bytes, %llu s left   ESC cancels",
                static_cast<unsigned long long>(done), static_cast<unsigned long long>(total),
                static_cast<unsigned long long>(SecondsLeft(elapsed_us, done, total)));
  screen.gotoxy(kBoxX + 2, kBoxY + 3);
  screen.cputs(line);
}

void TransferState::OfferIn(const std::string& folder) {
  if (folder.empty()) return;
  data_folder = folder;
  dump_file = folder + "/" + dump_file;
  load_file = folder + "/" + load_file;
}

std::string RunDumpDialog(Link& link, Screen& screen, Keyboard& keyboard, TransferState& state, BackgroundWork* work) {
  char first[40];
  std::snprintf(first, sizeof first, "%08x %x ", static_cast<unsigned>(state.dump_start),
                static_cast<unsigned>(state.dump_length));
  std::string text = first + state.dump_file;
  std::string reason;  // why the last try was refused: the dialog asks again with it
  for (;;) {
    // Tab: the check on or off, said on the box's first line (over a reason).
    const auto tab = [&](ScreenKeyCode k) {
      if (k != key::kTab) return;
      state.dump_verify = !state.dump_verify;
      screen.textcolor(kLightGrey);
      screen.textbackground(kBlue);
      screen.gotoxy(kBoxX + 2, kBoxY + 1);
      std::string line = DumpTitle(state.dump_verify);
      line.resize(kBoxW - 4, ' ');
      screen.cputs(line.c_str());
    };
    const std::string title = DumpTitle(state.dump_verify);
    if (!AskAgain(screen, keyboard, work, title.c_str(), reason, &text, tab)) {
      return reason.empty() ? std::string() : "nothing dumped";
    }
    const std::vector<std::string> w = Fields(text, 2, 0);
    uint32_t start = 0, length = 0;
    if (w.empty() || !ParseAddress(w[0], &start) || !ParseAddress(w[1], &length)) {
      reason = "give START LENGTH FILE, e.g. 80000000 200000 ram.bin";
      continue;
    }
    state.dump_start = start;
    state.dump_length = length;
    state.dump_file = w[2];
    // A file of the user's is replaced only when the user says so.
    const bool there = DumpFileThere(w[2]);
    if (there && !AskYesNo(screen, keyboard, work, "Replace " + BaseName(w[2]) + ", which is there already?")) {
      reason = BaseName(w[2]) + " is there already: give another name";
      continue;
    }
    const std::string range = DollarHex8(start) + "-" + DollarHex8(uint64_t{start} + length - 1);
    DumpOrder order;
    order.start = start;
    order.length = length;
    order.file = w[2];
    order.verify = state.dump_verify;
    order.replace = there;
    order.data_folder = state.data_folder;
    const std::string bar = (state.dump_verify ? "Dumping and checking " : "Dumping ") + range + " to " + w[2];
    DumpCheck check;
    TransferFault fault = TransferFault::kNone;
    std::string message;
    if (DumpToFile(link, order, ProgressBox(keyboard, screen, bar), &check, &fault, &message) ||
        fault == TransferFault::kCancelled) {
      return message;
    }
    reason = "dump failed: " + message;
  }
}

std::string RunLoadDialog(Link& link, Screen& screen, Keyboard& keyboard, TransferState& state, BackgroundWork* work) {
  char address[16];
  std::snprintf(address, sizeof address, " %08x", static_cast<unsigned>(state.load_address));
  std::string text = state.load_file + address;
  std::string reason;    // why the last try was refused: the dialog asks again with it
  bool partly = false;   // whether that try may have written some of the file
  for (;;) {
    if (!AskAgain(screen, keyboard, work, "Load FILE ADDRESS into RAM (file name, hex):", reason, &text)) {
      if (reason.empty()) return {};
      return partly ? "load stopped part way" : "nothing loaded";
    }
    partly = false;
    const std::vector<std::string> w = Fields(text, 0, 1);
    uint32_t at = 0;
    if (w.empty() || !ParseAddress(w[1], &at)) {
      reason = "give FILE ADDRESS, e.g. ram.bin 80000000";
      continue;
    }
    state.load_file = w[0];
    state.load_address = at;
    uint64_t size = 0;
    std::string error;
    if (!CheckLoad(w[0], at, &size, &error)) {
      reason = "load refused: " + error;
      continue;
    }
    const std::string range = DollarHex8(at) + "-" + DollarHex8(at + size - 1);
    if (!AskYesNo(screen, keyboard, work,
                  "Write " + range + " (" + LengthText(size) + " bytes) from " + BaseName(w[0]) + "?")) {
      return "load cancelled, nothing written";
    }
    TransferFault fault = TransferFault::kNone;
    std::string message;
    if (LoadIntoRam(link, w[0], at, ProgressBox(keyboard, screen, "Loading " + w[0] + " to " + range), &size,
                    &fault, &message) ||
        fault == TransferFault::kCancelled) {
      return message;
    }
    reason = message;
    partly = true;
  }
}

}  // namespace memkite
