// SPDX-License-Identifier: MIT
// The terminal backend on its own, for the end-to-end tests: paints every
// glyph and every colour pair into the screen model, then shows each decoded
// key until ESC comes twice in a row.
//
// Layout (1-based columns and rows):
//   rows 1-4    code page 437 bytes 0x20-0xFE, 64 a row: byte b at column
//               1 + (b - 0x20) % 64, row 1 + (b - 0x20) / 64, light grey on
//               black;
//   rows 6-13   colour grid: foreground f (0-15) at column 1 + f, background
//               b (0-7) on row 6 + b; the cell shows f as a hex digit;
//   row 20      "Key N: XX" for the N-th key, ordinary keys as their code,
//               extended keys as "00 XX"; the cursor stays after the text.
//
// Usage: backend_demo [--status N]   ends with status N (default 0).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/exit.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/terminal/terminal.h"

namespace memkite {
namespace {

constexpr int kKeyRow = 20;

void Paint(Screen& s) {
  s.textcolor(kLightGrey);
  s.textbackground(kBlack);
  s.clrscr();
  for (int b = 0x20; b <= 0xFE; ++b) {
    s.gotoxy(1 + (b - 0x20) % 64, 1 + (b - 0x20) / 64);
    s.putch(static_cast<uint8_t>(b));
  }
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < 16; ++fg) {
      s.gotoxy(1 + fg, 6 + bg);
      s.textcolor(fg);
      s.textbackground(bg);
      s.putch(static_cast<uint8_t>("0123456789ABCDEF"[fg]));
    }
  }
  s.textcolor(kLightGrey);
  s.textbackground(kBlack);
  s.gotoxy(1, kKeyRow);
  s.cputs("Ready");
}

void ShowKey(Screen& s, int n, bool extended, uint8_t code) {
  s.gotoxy(1, kKeyRow);
  for (int x = 1; x <= kScreenCols; ++x) s.putch(' ');
  s.gotoxy(1, kKeyRow);
  if (extended) {
    s.cprintf("Key %d: 00 %02X", n, code);
  } else {
    s.cprintf("Key %d: %02X", n, code);
  }
}

int Run(Screen& model, Keyboard& keyboard) {
  Paint(model);
  int n = 0;
  bool last_was_esc = false;
  for (;;) {
    uint8_t b = keyboard.ReadByte();
    if (b == 0) {
      ShowKey(model, ++n, true, keyboard.ReadByte());
      last_was_esc = false;
      continue;
    }
    if (b == key::kEsc && last_was_esc) return 0;
    ShowKey(model, ++n, false, b);
    last_was_esc = b == key::kEsc;
  }
}

}  // namespace
}  // namespace memkite

int main(int argc, char** argv) {
  int status = 0;
  if (argc == 3 && std::strcmp(argv[1], "--status") == 0) {
    status = std::atoi(argv[2]);
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: backend_demo [--status N]\n");
    return 2;
  }
  memkite::Screen model;
  std::string error;
  std::unique_ptr<memkite::Terminal> terminal = memkite::Terminal::Open(model, &error);
  if (!terminal) {
    std::fprintf(stderr, "backend_demo: %s\n", error.c_str());
    return 1;
  }
  try {
    memkite::Run(model, terminal->keyboard());
  } catch (const memkite::ExitRequest& e) {
    status = e.status;
  }
  terminal->Close(status);
  terminal.reset();
  memkite::Terminal::RaisePendingSignal();
  return status;
}
