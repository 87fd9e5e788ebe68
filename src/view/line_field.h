// SPDX-License-Identifier: MIT
// A one-line text field for names and file names: keeps the case typed.
#pragma once
#include <functional>
#include <cstddef>
#include <span>
#include <string>

#include "input/key_help.h"

#include "platform/keyboard.h"
#include "platform/screen.h"
#include "view/background_work.h"

namespace memkite {

// Edits *text in `width` cells from column x of row y, light grey on black,
// starting from the text as it is: printable characters are added at the
// end, Backspace takes the last one away, Enter takes the text, ESC leaves
// it. A text given to start with is offered whole (black on light grey): the
// first character typed replaces it; Backspace, Left, Right, Home or End
// first keep it for editing. At most `max_len` characters; a longer text shows its end. Returns true
// on Enter (with *text as edited), false on ESC (with *text as it was).
// Background work goes on while it waits. `other`, when given, gets every
// other key (a dialog's own keys, such as Tab), and may paint outside the
// field.
bool EditLine(Screen& screen, Keyboard& keyboard, BackgroundWork* work, int x, int y, int width,
              size_t max_len, std::string* text,
              const std::function<void(ScreenKeyCode)>& other = {});
// EditLine with a check of the text as it is typed: after every key,
// `check(text)` gives a line shown in `width` cells of row y + 1.
bool EditCheckedLine(Screen& screen, Keyboard& keyboard, BackgroundWork* work, int x, int y, int width,
                     size_t max_len, std::string* text,
                     const std::function<std::string(const std::string&)>& check,
                     const std::function<void(ScreenKeyCode)>& other = {});

// The dialogs' box in the view area: kDialogWidth cells wide and `rows`
// high from row kDialogY, centred; light grey on blue, with the cursor at
// the start of its first line.
inline constexpr int kDialogWidth = 64, kDialogX = (kScreenCols - kDialogWidth) / 2 + 1,
                     kDialogY = 10;
void OpenDialogBox(Screen& screen, int rows);

// A dialog box in the view area: `title` on its first line and a field on
// its second, `width` cells wide, centred on the screen. Returns what
// EditLine returns. The caller repaints the view afterwards.
bool AskLine(Screen& screen, Keyboard& keyboard, BackgroundWork* work, const char* title,
             size_t max_len, std::string* text);
// AskLine with `check` (see EditCheckedLine) on a third line of the box.
bool AskCheckedLine(Screen& screen, Keyboard& keyboard, BackgroundWork* work, const char* title,
                    size_t max_len, std::string* text,
                    const std::function<std::string(const std::string&)>& check);

// A question box with `text` (at most 60 cells) and "Enter: yes  ESC: no":
// returns true on Enter or 'y', false on ESC or 'n'.
bool AskYesNo(Screen& screen, Keyboard& keyboard, BackgroundWork* work, const std::string& text);

// The keys of the line fields and questions above, and of a transfer's
// progress box, as the help overlay shows them.
std::span<const KeyHelp> DialogKeys();

}  // namespace memkite
