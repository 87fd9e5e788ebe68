#include "app/app.h"

#include <cstdio>

#include "input/keys.h"
#include "view/hex_editor.h"
#include "tools/watch_io.h"
#include "view/message_area.h"

namespace memkite {

App::App(Link& link, const Options& options)
    : adr(options.adr),
      cont(options.cont),
      link_(link),
      screen_(link.screen()),
      keyboard_(link.keyboard()) {
  link_.port = options.port;
  link_.resume = options.resume;
  search.block = options.block_search;
  PeriodicJob refresh;
  refresh.name = "continuous diff";
  refresh.period_us = options.refresh_rate > 0 ? 1'000'000u / static_cast<unsigned>(options.refresh_rate) : 0;
  refresh.wanted = [this] { return cont == 1; };
  refresh.run = [this] { DisplayRam(link_, adr, buffer, buffer2); };
  refresh.after_key = true;
  AddJob(std::move(refresh));
  PeriodicJob locks;
  locks.name = "locks";
  locks.period_us = watch.locks.period_micros();
  locks.wanted = [this] { return watch.list.LockedCount() > 0; };
  locks.run = [this] {
    WriteLocks(link_, watch.list);
    jobs_[kLockJob].period_us = watch.locks.period_micros();  // the rate may have changed
  };
  locks.in_screens = true;
  AddJob(std::move(locks));
}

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
  if (link_.resume == 0) screen_.cputs("(freezed)");
  screen_.gotoxy(33, 2);
  if (cont == 1) screen_.cputs("(cont. diff)");
}

void App::Start() {
  PaintFrame();
  Grab();  // the first page; with resume 0 the console stays frozen from start-up
}

void App::MainLoop() {
  while (running != 0) {
    ch = GetKey(keyboard_);
    Pass(ch);
    // Nothing to do until the next key or the next job: sleep instead of
    // polling.
    if (running != 0 && ch == 0) WaitForWork();
  }
}

void App::Pass(KeyCode key) {
  RunCommand(key);
  RunDueJobs(key != 0);
}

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
    if (next <= now && j.period_us != 0) next = now + j.period_us;
    j.next_due_us = next;
  }
}

void App::WaitForWork() {
  bool any = false;
  uint64_t earliest = 0;
  for (size_t i = 0; i < job_count_; ++i) {
    const PeriodicJob& j = jobs_[i];
    if (j.wanted && !j.wanted()) continue;
    if (!any || j.next_due_us < earliest) earliest = j.next_due_us;
    any = true;
  }
  if (!any) {
    keyboard_.WaitForKey();
  } else if (earliest > keyboard_.clock().NowMicros()) {
    keyboard_.WaitForKeyUntil(earliest);
  }
}

void App::RunDue() { RunDueJobs(false, true); }

void App::WaitUntil(uint64_t until_us) {
  uint64_t earliest = until_us;
  for (size_t i = 0; i < job_count_; ++i) {
    const PeriodicJob& j = jobs_[i];
    if (!j.in_screens || (j.wanted && !j.wanted())) continue;
    if (earliest == 0 || j.next_due_us < earliest) earliest = j.next_due_us;
  }
  if (earliest == 0) {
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
}

std::span<const App::Command> App::Commands() {
  static constexpr Command kCommands[] = {
      {key::kEsc, "quit", "quit", nullptr},
      {key::kF1, "grab", "grab: read the page", &App::Grab},
      {key::kF2, "diff", "diff: read, colour against the grab", &App::Diff},
      {key::kF3, "write", "write your edits (or the grab) back", &App::Write},
      {key::kF4, "address dialog", "jump to an address", &App::AddressDialog},
      {key::kF5, "freeze or resume", "freeze or resume the console", &App::FreezeOrResume},
      {key::kF6, "continuous diff", "continuous diff on or off", &App::ToggleContinuous},
      {key::kF7, "reset", "reset the console", &App::Reset},
      {key::kF8, "edit", "edit the grab (hex editor)", &App::Edit},
      {key::kF9, "search", "search for text or hex bytes", &App::Search},
      {key::kF10, "search next", "search on from the next byte", &App::SearchNextMatch},
      {key::kUp, "up 16", "16 bytes back", &App::Up},
      {key::kPgUp, "up 320", "320 bytes (a page) back", &App::PageUp},
      {key::kLeft, "back 1", "1 byte back", &App::Left},
      {key::kRight, "on 1", "1 byte on", &App::Right},
      {key::kDown, "down 16", "16 bytes on", &App::Down},
      {key::kPgDn, "down 320", "320 bytes (a page) on", &App::PageDown},
      {'w', "watch list", "watch list: values, locks, cheat codes", &App::OpenWatchList},
      {'d', "dump", "dump a range of RAM to a file", &App::Dump},
      {'l', "load", "load a file into RAM", &App::Load},
  };
  return kCommands;
}

void App::RunCommand(KeyCode code) {
  if (code == 0) return;
  for (const Command& c : Commands()) {
    if (c.code != code) continue;
    // The message area speaks of the last command only.
    ClearMessage(screen_);
    if (c.run == nullptr) {
      running = 0;
    } else {
      (this->*c.run)();
    }
    return;
  }
}

void App::Grab() { DisplayRam(link_, adr, buffer2, nullptr); }

void App::Diff() { DisplayRam(link_, adr, buffer, buffer2); }

void App::Write() {
  if (cont == 0) SendRamArea(link_, adr, kPageSize, buffer2);
}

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
  if (adr2 != kCancelValue) adr = adr2;
  Grab();
}

void App::FreezeOrResume() {
  screen_.textcolor(kLightGrey);
  screen_.textbackground(kBlue);
  screen_.gotoxy(14, 2);
  const int32_t status = GetStatus(link_);
  screen_.gotoxy(14, 2);  // as at start-up: a link message may have moved it
  screen_.cprintf("%08lx", static_cast<unsigned long>(static_cast<uint32_t>(status)));
  if (link_.resume == 0) {
    link_.resume = 1;
    screen_.cputs("          ");
    ResumePSX(link_);
  } else {
    screen_.cputs(" (freezed)");
    link_.resume = 0;
  }
}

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

void App::Reset() { ResetPSX(link_); }

void App::Edit() {
  EditBuffer(screen_, keyboard_, adr, buffer2, [this](int32_t address) {
    ShowMessage(screen_, watch.AddAddress(static_cast<uint32_t>(address)));
  });
}

void App::ShowPage() {
  screen_.textcolor(kLightGrey);
  screen_.textbackground(kBlue);
  ShowBuffer(screen_, adr, buffer2, buffer2, 0, 0);
}

void App::OpenWatchList() {
  const std::optional<uint32_t> show = RunWatchScreen(link_, watch, this);
  if (show) {
    adr = static_cast<int32_t>(*show);
    Grab();
  } else {
    ShowPage();
  }
  if (watch.unsaved) ShowMessage(screen_, "watch list not saved (w, then s)");
}

void App::Dump() {
  const std::string message = RunDumpDialog(link_, transfer, this);
  ShowPage();
  ShowMessage(screen_, message);
}

void App::Load() {
  const std::string message = RunLoadDialog(link_, transfer, this);
  Grab();  // the page may hold loaded bytes now
  ShowMessage(screen_, message);
}

void App::Search() {
  if (SearchDialog(link_, search, adr) == SearchOutcome::kCancelled) {
    screen_.textbackground(kBlue);
    ShowBuffer(screen_, adr, buffer2, buffer2, 0, 0);
  } else {
    Grab();
  }
}

void App::SearchNextMatch() {
  SearchNext(link_, search, adr);
  Grab();
}

}  // namespace memkite
