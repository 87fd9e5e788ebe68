// SPDX-License-Identifier: MIT
#include "platform/line_editor/interrupt.h"

#include <poll.h>

#include <cerrno>
#include <ctime>

namespace memkite {

namespace {

// Shared by all catchers and written by the handlers, hence the signal-safe type. As a flag, not a
// count, several Ctrl-C before a Take are one.
volatile std::sig_atomic_t interrupted = 0;
volatile std::sig_atomic_t resized = 0;

void OnInterrupt(int) { interrupted = 1; }
void OnResize(int) { resized = 1; }

void Install(int signo, void (*handler)(int), struct sigaction* old) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: the wait under way returns
  sigaction(signo, &sa, old);
}

}  // namespace

InterruptCatcher::InterruptCatcher() {
  // Cleared before the handler goes in: done after, it could wipe out a Ctrl-C that had just come.
  interrupted = 0;
  Install(SIGINT, OnInterrupt, &old_int_);
  Install(SIGWINCH, OnResize, &old_winch_);
}

InterruptCatcher::~InterruptCatcher() {
  sigaction(SIGINT, &old_int_, nullptr);
  sigaction(SIGWINCH, &old_winch_, nullptr);
}

bool InterruptCatcher::Pending() { return interrupted != 0; }

bool InterruptCatcher::Take() {
  const bool was = interrupted != 0;
  interrupted = 0;
  return was;
}

bool InterruptCatcher::ResizePending() { return resized != 0; }

int InterruptCatcher::WaitReadable(int fd, int ms) {
  sigset_t held, before;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGWINCH);
  pthread_sigmask(SIG_BLOCK, &held, &before);
  // Stays -1 when a flag is already set, so that case returns just like a wait cut short.
  int ready = -1;
  if (interrupted != 0 || resized != 0) {
    errno = EINTR;
  } else {
    pollfd p{fd, POLLIN, 0};
    // 1500 ms becomes 1 s and 500000000 ns. With a negative `ms` the value goes unused, as ppoll
    // gets a null limit.
    timespec limit{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    ready = ppoll(&p, 1, ms < 0 ? nullptr : &limit, &before);
  }
  // Callers tell an interruption from a failure by errno, so it is kept across the mask's return,
  // which may run a held handler.
  const int saved = errno;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = saved;
  // A hang-up or error on `fd` also counts as ready; the caller's read then finds out which.
  return ready < 0 ? -1 : ready > 0 ? 1 : 0;
}

bool InterruptCatcher::TakeResize() {
  const bool was = resized != 0;
  resized = 0;
  return was;
}

void InterruptCatcher::Raise() { interrupted = 1; }

}  // namespace memkite
