// SPDX-License-Identifier: MIT
#include "platform/signal_cleanup.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace memkite {

namespace {

constexpr int kEnding[] = {SIGTERM, SIGHUP, SIGPIPE, SIGUSR1, SIGALRM, SIGINT};
constexpr int kSignalCount = sizeof kEnding / sizeof kEnding[0];

// A slot is free (0), being filled or emptied (1), or holds a path (2); the
// handler only reads a slot that holds one. Several writes may be under way
// at once (a save while a dump runs in the background).
struct Slot {
  std::atomic<int> state{0};
  char path[PATH_MAX];
};
constexpr int kSlots = 8;
Slot g_slots[kSlots];

std::atomic<int> g_terminal_fd{-1};
termios g_terminal_modes{};

struct sigaction g_old[kSignalCount];
bool g_installed[kSignalCount] = {};

void OnEndingSignal(int signo) {
  const int saved_errno = errno;
  SignalCleanup::CleanUpNow();
  // Ended by the same signal, as the parent expects: the default action,
  // unblocked, and the signal again.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(signo, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signo);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signo);
  errno = saved_errno;
}

}  // namespace

SignalCleanup::SignalCleanup(bool interrupt_ends) {
  struct sigaction sa {};
  sa.sa_handler = OnEndingSignal;
  sigfillset(&sa.sa_mask);  // one cleanup at a time
  for (int i = 0; i < kSignalCount; ++i) {
    if (kEnding[i] == SIGINT && !interrupt_ends) continue;
    // A signal ignored when the program started (nohup, a pipe's writer
    // that ignores SIGPIPE) stays ignored.
    struct sigaction old {};
    sigaction(kEnding[i], nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;
    g_installed[i] = sigaction(kEnding[i], &sa, &g_old[i]) == 0;
  }
}

SignalCleanup::~SignalCleanup() {
  for (int i = 0; i < kSignalCount; ++i) {
    if (g_installed[i]) sigaction(kEnding[i], &g_old[i], nullptr);
    g_installed[i] = false;
  }
}

int SignalCleanup::AddFile(const char* path) {
  const size_t len = std::strlen(path);
  if (len >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int free_state = 0;
    if (!g_slots[i].state.compare_exchange_strong(free_state, 1)) continue;
    std::memcpy(g_slots[i].path, path, len + 1);
    g_slots[i].state.store(2);
    return i;
  }
  return -1;
}

void SignalCleanup::RemoveFile(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  g_slots[slot].state.store(1);
  g_slots[slot].path[0] = '\0';
  g_slots[slot].state.store(0);
}

void SignalCleanup::KeepTerminal(int fd, const termios& modes) {
  g_terminal_fd.store(-1);
  g_terminal_modes = modes;
  g_terminal_fd.store(fd);
}

void SignalCleanup::ForgetTerminal() { g_terminal_fd.store(-1); }

void SignalCleanup::CleanUpNow() {
  for (Slot& s : g_slots) {
    if (s.state.load() == 2) (void)unlink(s.path);
  }
  const int fd = g_terminal_fd.load();
  if (fd >= 0) (void)tcsetattr(fd, TCSANOW, &g_terminal_modes);
}

}  // namespace memkite
