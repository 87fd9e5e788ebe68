// SPDX-License-Identifier: MIT
#include "view/line_field.h"

namespace memkite {

// Runs one-line text fields and yes/no questions, each blocking in its own key loop until a
// deciding key comes. The Ask functions draw a box through OpenDialogBox, print their text, then
// wait for keys. EditLine and both text dialogs end up in EditCheckedLine, which repaints the
// whole field before each wait. The caller's string is written on Enter alone, so a false return
// needs no undoing.
bool EditLine(Screen& screen, Keyboard& keyboard, BackgroundWork* work, int x, int y, int width,
              size_t max_len, std::string* text, const std::function<void(ScreenKeyCode)>& other) {
  return EditCheckedLine(screen, keyboard, work, x, y, width, max_len, text, {}, other);
}

bool EditCheckedLine(Screen& screen, Keyboard& keyboard, BackgroundWork* work, int x, int y, int width,
                     size_t max_len, std::string* text,
                     const std::function<std::string(const std::string&)>& check,
                     const std::function<void(ScreenKeyCode)>& other) {
  std::string edit = *text;
  // A text given to start with is offered whole: the first character typed
  // replaces it, Backspace or an arrow first keeps it for editing.
  bool offered = !edit.empty();
  for (;;) {
    // Runs before the first key as well, and before the field is painted, so the cursor ends up in
    // the field. Without a check, row y + 1 is left alone.
    if (check) {
      const std::string said = check(edit);
      screen.textcolor(kYellow);
      screen.textbackground(kBlue);
      screen.gotoxy(x, y + 1);
      for (int i = 0; i < width; ++i) {
        screen.putch(i < static_cast<int>(said.size()) ? static_cast<uint8_t>(said[i]) : ' ');
      }
    }
    // One cell stays free for the cursor: with width 60, a text of 60 characters shows its last
    // 59. The width must be at least 1.
    const std::string shown =
        edit.size() >= static_cast<size_t>(width) ? edit.substr(edit.size() - width + 1) : edit;
    screen.gotoxy(x, y);
    for (int i = 0; i < width; ++i) {
      const bool in_text = i < static_cast<int>(shown.size());
      // The offered text stands out as a choice does: black on light grey.
      screen.textcolor(offered && in_text ? kBlack : kLightGrey);
      screen.textbackground(offered && in_text ? kLightGrey : kBlack);
      screen.putch(in_text ? static_cast<uint8_t>(shown[i]) : ' ');
    }
    screen.textcolor(kLightGrey);
    screen.textbackground(kBlack);
    screen.gotoxy(x + static_cast<int>(shown.size()), y);
    const ScreenKeyCode k = WaitForScreenKey(keyboard, work);
    if (k == key::kEsc) {
      // Both ways out leave blue selected, the dialog box's background, instead of the field's
      // black.
      screen.textbackground(kBlue);
      return false;
    }
    if (k == key::kEnter) {
      screen.textbackground(kBlue);
      *text = edit;
      return true;
    }
    // The offer is withdrawn before the key is looked at, so each editing key settles it; the last
    // branch puts it back.
    const bool was_offered = offered;
    offered = false;
    if (k == key::kBackspace) {
      if (!edit.empty()) edit.pop_back();
    } else if (k >= 0x20 && k <= 0x7E) {
      // Clearing comes before the length test, so an offered text already at the limit still gives
      // way. With max_len 6, typing abcdefg over 12345 gives abcdef.
      if (was_offered) edit.clear();
      if (edit.size() < max_len) edit += static_cast<char>(k);
    } else if (k != key::kLeft && k != key::kRight && k != key::kHome && k != key::kEnd) {
      offered = was_offered;  // any other key changes nothing
      if (other) other(k);  // a dialog's own key (Tab)
    }
  }
}

void OpenDialogBox(Screen& screen, int rows) {
  screen.textcolor(kLightGrey);
  screen.textbackground(kBlue);
  createwindow(screen, kDialogX, kDialogY, kDialogWidth, rows);
  screen.gotoxy(kDialogX + 2, kDialogY + 1);
}

bool AskLine(Screen& screen, Keyboard& keyboard, BackgroundWork* work, const char* title,
             size_t max_len, std::string* text) {
  OpenDialogBox(screen, 4);
  screen.cputs(title);
  return EditLine(screen, keyboard, work, kDialogX + 2, kDialogY + 2, kDialogWidth - 4, max_len,
                  text);
}

bool AskCheckedLine(Screen& screen, Keyboard& keyboard, BackgroundWork* work, const char* title,
                    size_t max_len, std::string* text,
                    const std::function<std::string(const std::string&)>& check) {
  // One row more than AskLine's box, for the check's line at kDialogY + 3.
  OpenDialogBox(screen, 5);
  screen.cputs(title);
  return EditCheckedLine(screen, keyboard, work, kDialogX + 2, kDialogY + 2, kDialogWidth - 4, max_len,
                         text, check);
}

bool AskYesNo(Screen& screen, Keyboard& keyboard, BackgroundWork* work, const std::string& text) {
  OpenDialogBox(screen, 4);
  // Cut to 60 cells, the same inner width as the fields: 64 less two columns at each side.
  screen.cputs(text.substr(0, kDialogWidth - 4).c_str());
  screen.gotoxy(kDialogX + 2, kDialogY + 2);
  screen.cputs("Enter: yes   ESC: no");
  for (;;) {
    // Other keys, capital Y and N among them, are dropped and the wait starts again.
    const ScreenKeyCode k = WaitForScreenKey(keyboard, work);
    if (k == key::kEnter || k == 'y') return true;
    if (k == key::kEsc || k == 'n') return false;
  }
}

namespace {

// Entries with key 0 describe a group of keys or a rule, not a single key.
constexpr KeyHelp kDialogKeys[] = {
    {0, "characters", "typed as they are"},
    {0, "first one", "replaces an offered text"},
    {key::kLeft, "arrows", "keep offered text to edit"},
    {key::kBackspace, nullptr, "erase the last character"},
    {key::kEnter, nullptr, "take the line; yes"},
    {key::kEsc, nullptr, "cancel; no"},
    {'y', nullptr, "yes (Enter: yes too)"},
    {'n', nullptr, "no (ESC: no too)"},
    {key::kTab, "Tab", "dump: read twice, check"},
    {key::kEsc, "ESC", "stops a running dump/load"},
};

}  // namespace

std::span<const KeyHelp> DialogKeys() { return kDialogKeys; }

}  // namespace memkite
