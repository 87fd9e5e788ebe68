// SPDX-License-Identifier: MIT
// The dump and load dialogs of the page view: a line that names the range
// and the file, a progress bar while the bytes go, ESC to cancel.
#pragma once
#include <cstdint>
#include <string>

#include "link/link.h"
#include "view/background_work.h"

namespace memkite {

// What the dialogs offer the next time, for the whole run.
struct TransferState {
  uint32_t dump_start = 0x80000000u;
  uint32_t dump_length = 0x00200000u;  // all 2 MiB of RAM
  std::string dump_file = "memkite-ram.bin";
  bool dump_verify = false;  // Tab in the dump dialog: read twice and compare
  std::string load_file = "memkite-ram.bin";
  uint32_t load_address = 0x80000000u;
  // The folder of the names offered when the user names none (the data
  // folder), made when a dump goes into it; "": the current folder.
  std::string data_folder;
  // Offers dump_file and load_file in `folder`.
  void OfferIn(const std::string& folder);
};

// Asks "START LENGTH FILE" (hex, hex, a file name), then dumps with the
// progress bar. Tab switches the check on or off (the title says which): a
// checked dump reads the range twice (DumpRangeVerified). A line it cannot take or a dump that fails brings the dialog
// back with the reason in place of the question and the line as typed.
// Returns the message for the user ("" when the dialog was left with ESC
// before any try). The caller repaints the view afterwards.
std::string RunDumpDialog(Link& link, Screen& screen, Keyboard& keyboard, TransferState& state, BackgroundWork* work);

// Asks "FILE ADDRESS", then names the range the file would fill and asks
// again before anything is written; refuses a file that would run past the
// end of RAM. A refusal or a failed load brings the dialog back with the
// reason, as the dump's does. Returns the message for the user.
std::string RunLoadDialog(Link& link, Screen& screen, Keyboard& keyboard, TransferState& state, BackgroundWork* work);

// The progress box: `title` and a bar with the bytes done, the total and the
// time left (from the rate so far), and "ESC cancels".
void PaintProgress(Screen& screen, const std::string& title, uint64_t done, uint64_t total,
                   uint64_t elapsed_us);

}  // namespace memkite
