// SPDX-License-Identifier: MIT
#include "platform/terminal/signals.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <unistd.h>

namespace memkite {
namespace {

// ---- State the handlers touch: sig_atomic_t flags and what was prepared
// before they were installed.
volatile sig_atomic_t g_end_signal = 0;   // a kEnds signal
volatile sig_atomic_t g_resized = 0;      // SIGWINCH
volatile sig_atomic_t g_stopped = 0;      // SIGTSTP
volatile sig_atomic_t g_continued = 0;    // SIGCONT
volatile sig_atomic_t g_any = 0;          // one of the above is set
int g_wake_fd = -1;                       // self-pipe: wakes the terminal's poll
volatile sig_atomic_t g_tty_fd = -1;      // for the emergency restore; -1: off
struct termios g_saved_modes;             // the modes found at start-up
char g_emergency[512];                    // attributes off, cursor on, normal screen
volatile sig_atomic_t g_emergency_len = 0;
int g_pending_signal = 0;                 // the signal behind the end of the run

struct sigaction g_old_actions[NSIG];
bool g_installed[NSIG];

// The ending signals the program always takes, even when ignored at start.
constexpr int kAlwaysTaken[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void Wake() {
  if (g_wake_fd >= 0) {
    const char b = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_wake_fd, &b, 1);
  }
}

// Writes the emergency restore; async-signal-safe.
void EmergencyRestore() {
  const int fd = g_tty_fd;
  if (fd < 0) return;
  const size_t len = static_cast<size_t>(g_emergency_len);
  size_t done = 0;
  while (done < len) {
    const ssize_t n = ::write(fd, g_emergency + done, len - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::tcsetattr(fd, TCSANOW, &g_saved_modes);
}

void DieOf(int signo) {
  ::signal(signo, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signo);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signo);
}

void OnEndSignal(int signo) {
  const int saved_errno = errno;
  if (g_end_signal != 0) {
    // A second request while the first one is still not seen: the program is
    // stuck somewhere that does not poll. Restore and die by the signal.
    EmergencyRestore();
    DieOf(signo);
  }
  g_end_signal = signo;
  g_any = 1;
  Wake();
  errno = saved_errno;
}

void OnFlagSignal(int signo) {
  const int saved_errno = errno;
  if (signo == SIGWINCH) g_resized = 1;
  if (signo == SIGTSTP) g_stopped = 1;
  if (signo == SIGCONT) g_continued = 1;
  g_any = 1;
  Wake();
  errno = saved_errno;
}

void OnFatalSignal(int signo, siginfo_t* info, void* context) {
  EmergencyRestore();
  g_tty_fd = -1;
  // Hand the signal on to whoever had it before (a sanitizer's reporter), or
  // let it end the process as it would have.
  const struct sigaction& old = g_old_actions[signo];
  ::sigaction(signo, &old, nullptr);
  if ((old.sa_flags & SA_SIGINFO) && old.sa_sigaction != nullptr) {
    old.sa_sigaction(signo, info, context);
  } else if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
    old.sa_handler(signo);
  } else {
    DieOf(signo);
  }
}

bool AlwaysTaken(int signo) {
  for (int s : kAlwaysTaken) {
    if (s == signo) return true;
  }
  return false;
}

}  // namespace

SignalRole RoleOf(int signo) {
  switch (signo) {
    case SIGINT:
    case SIGTERM:
    case SIGHUP:
    case SIGQUIT:
    case SIGUSR1:
    case SIGUSR2:
    case SIGALRM:
    case SIGPROF:
    case SIGVTALRM:
    case SIGXCPU:
    case SIGXFSZ:
#ifdef SIGIO
    case SIGIO:
#endif
#ifdef SIGPWR
    case SIGPWR:
#endif
#ifdef SIGSTKFLT
    case SIGSTKFLT:
#endif
      return SignalRole::kEnds;
    case SIGWINCH:
    case SIGTSTP:
    case SIGCONT:
      return SignalRole::kFlag;
    case SIGSEGV:
    case SIGBUS:
    case SIGFPE:
    case SIGILL:
    case SIGABRT:
    case SIGTRAP:
    case SIGSYS:
      return SignalRole::kFatal;
    case SIGPIPE:
      return SignalRole::kIgnored;
    default:
      break;
  }
  // The real-time signals end the process by default; the few below
  // SIGRTMIN belong to the C library.
  if (signo >= SIGRTMIN && signo <= SIGRTMAX) return SignalRole::kEnds;
  return SignalRole::kUntouched;
}

void InstallSignalHandlers(int wake_fd, int tty_fd, const struct termios& modes) {
  g_saved_modes = modes;
  g_emergency_len = 0;
  g_wake_fd = wake_fd;
  g_end_signal = 0;
  g_resized = 0;
  g_stopped = 0;
  g_continued = 0;
  g_any = 0;
  g_pending_signal = 0;
  g_tty_fd = tty_fd;

  struct sigaction ends;
  std::memset(&ends, 0, sizeof ends);
  sigemptyset(&ends.sa_mask);
  ends.sa_handler = OnEndSignal;
  struct sigaction flag = ends;
  flag.sa_handler = OnFlagSignal;
  flag.sa_flags = SA_RESTART;
  struct sigaction ignore = ends;
  ignore.sa_handler = SIG_IGN;
  struct sigaction fatal;
  std::memset(&fatal, 0, sizeof fatal);
  sigemptyset(&fatal.sa_mask);
  fatal.sa_sigaction = OnFatalSignal;
  fatal.sa_flags = SA_SIGINFO | SA_NODEFER;

  for (int s = 1; s < NSIG; ++s) {
    g_installed[s] = false;
    const SignalRole role = RoleOf(s);
    if (role == SignalRole::kUntouched) continue;
    if (::sigaction(s, nullptr, &g_old_actions[s]) != 0) continue;
    if (role == SignalRole::kEnds && !AlwaysTaken(s) && g_old_actions[s].sa_handler == SIG_IGN &&
        !(g_old_actions[s].sa_flags & SA_SIGINFO)) {
      continue;
    }
    const struct sigaction* mine = &ends;
    if (role == SignalRole::kFlag) mine = &flag;
    if (role == SignalRole::kIgnored) mine = &ignore;
    if (role == SignalRole::kFatal) mine = &fatal;
    if (::sigaction(s, mine, nullptr) == 0) g_installed[s] = true;
  }
}

void SetEmergencyBytes(const std::string& bytes) {
  const size_t n = bytes.size() < sizeof g_emergency ? bytes.size() : sizeof g_emergency;
  g_emergency_len = 0;
  std::memcpy(g_emergency, bytes.data(), n);
  g_emergency_len = static_cast<sig_atomic_t>(n);
}

void RemoveSignalHandlers() {
  g_tty_fd = -1;
  for (int s = 1; s < NSIG; ++s) {
    if (!g_installed[s]) continue;
    ::sigaction(s, &g_old_actions[s], nullptr);
    g_installed[s] = false;
  }
  g_wake_fd = -1;
}

bool SignalsArrived() { return g_any != 0; }

SignalEvents TakeSignalEvents() {
  SignalEvents e;
  if (g_any == 0) return e;
  g_any = 0;
  if (g_end_signal != 0) {
    g_pending_signal = g_end_signal;
    e.end_signal = g_end_signal;
    g_any = 1;  // stays set: every later look sees it again
  }
  if (g_stopped != 0) {
    g_stopped = 0;
    e.stopped = true;
  }
  if (g_continued != 0) {
    g_continued = 0;
    e.continued = true;
  }
  if (g_resized != 0) {
    g_resized = 0;
    e.resized = true;
  }
  return e;
}

void RequestEndBySignal(int signo) {
  g_pending_signal = signo;
  g_end_signal = signo;
  g_any = 1;
}

void StopProcess() {
  struct sigaction dfl, mine;
  std::memset(&dfl, 0, sizeof dfl);
  sigemptyset(&dfl.sa_mask);
  dfl.sa_handler = SIG_DFL;
  ::sigaction(SIGTSTP, &dfl, &mine);
  ::raise(SIGTSTP);
  ::sigaction(SIGTSTP, &mine, nullptr);
}

int PendingSignal() { return g_pending_signal; }

void RaisePendingSignal() {
  const int s = g_pending_signal;
  if (s == 0) return;
  DieOf(s);
}

}  // namespace memkite
