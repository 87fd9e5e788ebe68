// SPDX-License-Identifier: MIT
#include "platform/terminal/signals.h"

#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace memkite {
namespace {

// What the kernel does with `signo` at its default action: true when the
// process ends. Found out in a child that raises it.
bool DefaultActionEnds(int signo) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(signo, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signo);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    const struct rlimit no_core = {0, 0};  // no core files from the test
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::raise(signo);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, WUNTRACED);
  if (WIFSTOPPED(status)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return false;
  }
  return WIFSIGNALED(status);
}

// The table of roles agrees with the kernel: every signal whose default
// action ends the process is one the program restores the terminal for.
TEST(Signals, EverySignalThatEndsTheProcessIsTaken) {
  for (int s = 1; s < NSIG; ++s) {
    if (s == SIGKILL) continue;                 // cannot be caught
    if (s >= 32 && s < SIGRTMIN) continue;      // the C library's own
    const SignalRole role = RoleOf(s);
    const bool taken = role == SignalRole::kEnds || role == SignalRole::kFatal ||
                       role == SignalRole::kIgnored;
    EXPECT_EQ(taken, DefaultActionEnds(s)) << "signal " << s << " (" << strsignal(s) << ")";
  }
  EXPECT_EQ(RoleOf(SIGWINCH), SignalRole::kFlag);
  EXPECT_EQ(RoleOf(SIGTSTP), SignalRole::kFlag);
  EXPECT_EQ(RoleOf(SIGCONT), SignalRole::kFlag);
  EXPECT_EQ(RoleOf(SIGPIPE), SignalRole::kIgnored);
}

class SignalHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe2(wake_, O_CLOEXEC | O_NONBLOCK), 0);
    std::memset(&modes_, 0, sizeof modes_);
  }
  void TearDown() override {
    RemoveSignalHandlers();
    ::close(wake_[0]);
    ::close(wake_[1]);
  }
  // Bytes the handlers wrote to the wake pipe.
  int Woken() {
    char buf[64];
    int n = 0;
    ssize_t r;
    while ((r = ::read(wake_[0], buf, sizeof buf)) > 0) n += static_cast<int>(r);
    return n;
  }
  int wake_[2] = {-1, -1};
  struct termios modes_;
};

// Signals that would end the process become a request to end the run: the
// first one is kept and stays, and every look sees it again.
TEST_F(SignalHandlers, EndingSignalsBecomeARequestThatStays) {
  for (int s : {SIGUSR1, SIGUSR2, SIGALRM, SIGPROF, SIGVTALRM, SIGXCPU, SIGXFSZ, SIGRTMIN + 1}) {
    InstallSignalHandlers(wake_[1], -1, modes_);
    EXPECT_FALSE(SignalsArrived());
    ::raise(s);
    EXPECT_GT(Woken(), 0) << strsignal(s);
    ASSERT_TRUE(SignalsArrived()) << strsignal(s);
    EXPECT_EQ(TakeSignalEvents().end_signal, s) << strsignal(s);
    EXPECT_EQ(TakeSignalEvents().end_signal, s) << strsignal(s);
    EXPECT_EQ(PendingSignal(), s);
    RemoveSignalHandlers();
  }
}

TEST_F(SignalHandlers, FlagSignalsAreTakenOnce) {
  InstallSignalHandlers(wake_[1], -1, modes_);
  ::raise(SIGWINCH);
  ::raise(SIGCONT);
  SignalEvents e = TakeSignalEvents();
  EXPECT_TRUE(e.resized);
  EXPECT_TRUE(e.continued);
  EXPECT_FALSE(e.stopped);
  EXPECT_EQ(e.end_signal, 0);
  e = TakeSignalEvents();
  EXPECT_FALSE(e.resized || e.continued);
  EXPECT_FALSE(SignalsArrived());
}

// A signal ignored when the program started would not have ended it: it stays
// ignored. SIGINT, SIGTERM, SIGHUP and SIGQUIT are always taken. Removing
// the handlers gives back what was there.
TEST_F(SignalHandlers, IgnoredAtStartStaysIgnoredAndRemoveGivesEverythingBack) {
  struct sigaction ign, old_usr2, old_term;
  std::memset(&ign, 0, sizeof ign);
  ign.sa_handler = SIG_IGN;
  ::sigaction(SIGUSR2, &ign, &old_usr2);
  ::sigaction(SIGTERM, &ign, &old_term);
  InstallSignalHandlers(wake_[1], -1, modes_);
  ::raise(SIGUSR2);
  EXPECT_FALSE(SignalsArrived());
  ::raise(SIGTERM);
  EXPECT_EQ(TakeSignalEvents().end_signal, SIGTERM);
  RemoveSignalHandlers();
  struct sigaction now;
  ::sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  ::sigaction(SIGUSR1, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  ::sigaction(SIGUSR2, &old_usr2, nullptr);
  ::sigaction(SIGTERM, &old_term, nullptr);
}

// The pending signal ends the process by its default action.
TEST(Signals, RaisePendingSignalEndsTheProcessByIt) {
  for (int s : {SIGUSR1, SIGXCPU, SIGTERM}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      int wake[2];
      struct termios modes;
      std::memset(&modes, 0, sizeof modes);
      if (::pipe2(wake, O_NONBLOCK) != 0) ::_exit(3);
      InstallSignalHandlers(wake[1], -1, modes);
      ::raise(s);
      if (TakeSignalEvents().end_signal != s) ::_exit(4);
      RemoveSignalHandlers();
      RaisePendingSignal();
      ::_exit(5);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << strsignal(s) << ": exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), s);
  }
}

}  // namespace
}  // namespace memkite
