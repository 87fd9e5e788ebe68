// SPDX-License-Identifier: MIT
#include "harness/pty_session.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace memkite::e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Without pidfd_open (old kernels) the end of the child is found by looking
// with waitpid at this interval; with it, poll wakes at once.
constexpr int kReapTickMs = 20;

// Rounds down to whole milliseconds, so with 0.4 ms left it gives 0 and a poll does not wait. A
// deadline in the past also gives 0, since a negative value would make poll wait forever. The cap
// of 1 << 30 ms, about 12 days, keeps a huge timeout inside an int.
int MsUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Gives a descriptor that becomes readable when the process ends, so one poll can cover both
// output and exit. It is -1 when the headers or the kernel lack the call, and callers then fall
// back to looking every kReapTickMs.
int OpenPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// Turns a waitpid status into an ExitStatus. A process killed by a signal keeps code -1 and exited
// false, so Is() cannot match it. timed_out starts false here, so callers that have set it must
// carry it over.
ExitStatus Decode(int st) {
  ExitStatus s;
  if (WIFEXITED(st)) {
    s.exited = true;
    s.code = WEXITSTATUS(st);
  } else if (WIFSIGNALED(st)) {
    s.signal = WTERMSIG(st);
  }
  return s;
}

// Picks the length by the size of the code point and puts six bits in each continuation byte. For
// example U+2500 takes the three-byte branch and gives E2 94 80.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Counts the bytes that are not continuation bytes (10xxxxxx), so C3 A9 counts as one. WaitForText
// uses the result as a number of cells.
int CodePoints(std::string_view utf8) {
  int n = 0;
  for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The child's environment: a small fixed base plus the test's entries, so the
// run does not depend on the shell the tests were started from.
std::vector<std::string> BuildEnv(const std::vector<std::string>& extra, bool utf8) {
  std::vector<std::string> env;
  // A variable that is unset here takes the fallback, and with a null fallback it is left out
  // altogether.
  auto inherit = [&](const char* name, const char* fallback) {
    const char* v = getenv(name);
    if (v != nullptr || fallback != nullptr) env.push_back(std::string(name) + "=" + (v ? v : fallback));
  };
  inherit("PATH", "/usr/local/bin:/usr/bin:/bin");
  inherit("HOME", "/tmp");
  inherit("TMPDIR", nullptr);
  inherit("ASAN_OPTIONS", nullptr);
  inherit("UBSAN_OPTIONS", nullptr);
  inherit("LSAN_OPTIONS", nullptr);
  env.push_back("TERM=xterm-256color");
  env.push_back(utf8 ? "LANG=C.UTF-8" : "LANG=C");
  env.push_back(utf8 ? "LC_ALL=C.UTF-8" : "LC_ALL=C");
  for (const std::string& e : extra) {
    // The name ends at the first '=', so a value may hold more of them. Without any '=' the whole
    // entry is the name.
    std::string name = e.substr(0, e.find('='));
    // Dropping earlier entries first means a name occurs once and the last one given wins. The
    // match includes the '=', so "LANG" does not also remove "LANGUAGE=...".
    env.erase(std::remove_if(env.begin(), env.end(),
                             [&](const std::string& x) { return x.compare(0, name.size() + 1, name + "=") == 0; }),
              env.end());
    if (e.find('=') != std::string::npos) env.push_back(e);
  }
  return env;
}

// Builds the null-terminated pointer array that exec takes. The pointers refer to the strings
// inside `v`, so `v` must outlive the result and must not be changed or resized meanwhile.
std::vector<char*> CStrings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (std::string& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// In the child between fork and exec: only async-signal-safe calls.
void ResetSignals() {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = SIG_DFL;
  // Exec puts caught signals back to default by itself but keeps ignored ones ignored, so each is
  // reset here. The calls for SIGKILL and SIGSTOP fail, which does no harm.
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &sa, nullptr);
  sigset_t none;
  sigemptyset(&none);
  // The signal mask also survives exec; a signal blocked in the test process would otherwise stay
  // blocked in the program.
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // A test that ends a program with SIGQUIT or SIGABRT wants no core file.
  struct rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
}

// Replaces the child with the program, or sends errno to the parent through `report_fd` and exits
// with 127. When exec works, close-on-exec shuts the pipe and the parent reads end of file
// instead. A `path` without a slash is looked up in this process's own PATH, not in the one in
// `envp`.
[[noreturn]] void ExecOrReport(int report_fd, const char* path, char** argv, char** envp) {
  // Marks everything above standard error close-on-exec rather than closing it, because
  // `report_fd` is still needed if exec fails. Descriptors the test process happens to have open
  // do not reach the program.
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  execvpe(path, argv, envp);
  // Saved before the write, which may change errno.
  int err = errno;
  ssize_t w = write(report_fd, &err, sizeof err);
  (void)w;
  _exit(127);
}

// Reads the exec report pipe: 0 when exec succeeded (EOF), else the errno.
int ReadExecReport(int fd) {
  int err = 0;
  ssize_t n;
  do n = read(fd, &err, sizeof err);
  while (n < 0 && errno == EINTR);
  close(fd);
  return n == static_cast<ssize_t>(sizeof err) ? err : 0;
}

struct FlagName {
  tcflag_t bit;
  const char* name;
};

constexpr FlagName kIflags[] = {
    {IGNBRK, "IGNBRK"}, {BRKINT, "BRKINT"}, {IGNPAR, "IGNPAR"}, {PARMRK, "PARMRK"},
    {INPCK, "INPCK"},   {ISTRIP, "ISTRIP"}, {INLCR, "INLCR"},   {IGNCR, "IGNCR"},
    {ICRNL, "ICRNL"},   {IUCLC, "IUCLC"},   {IXON, "IXON"},     {IXANY, "IXANY"},
    {IXOFF, "IXOFF"},   {IMAXBEL, "IMAXBEL"}, {IUTF8, "IUTF8"}};
constexpr FlagName kOflags[] = {
    {OPOST, "OPOST"}, {OLCUC, "OLCUC"}, {ONLCR, "ONLCR"}, {OCRNL, "OCRNL"},
    {ONOCR, "ONOCR"}, {ONLRET, "ONLRET"}, {OFILL, "OFILL"}, {OFDEL, "OFDEL"}};
constexpr FlagName kCflags[] = {
    {CSTOPB, "CSTOPB"}, {CREAD, "CREAD"}, {PARENB, "PARENB"}, {PARODD, "PARODD"},
    {HUPCL, "HUPCL"},   {CLOCAL, "CLOCAL"}, {CRTSCTS, "CRTSCTS"}};
constexpr FlagName kLflags[] = {
    {ISIG, "ISIG"},     {ICANON, "ICANON"},   {XCASE, "XCASE"},   {ECHO, "ECHO"},
    {ECHOE, "ECHOE"},   {ECHOK, "ECHOK"},     {ECHONL, "ECHONL"}, {NOFLSH, "NOFLSH"},
    {TOSTOP, "TOSTOP"}, {ECHOCTL, "ECHOCTL"}, {ECHOPRT, "ECHOPRT"}, {ECHOKE, "ECHOKE"},
    {FLUSHO, "FLUSHO"}, {PENDIN, "PENDIN"},   {IEXTEN, "IEXTEN"}, {EXTPROC, "EXTPROC"}};

struct CcName {
  int index;
  const char* name;
};
constexpr CcName kCcNames[] = {
    {VINTR, "VINTR"}, {VQUIT, "VQUIT"}, {VERASE, "VERASE"}, {VKILL, "VKILL"},
    {VEOF, "VEOF"},   {VTIME, "VTIME"}, {VMIN, "VMIN"},     {VSWTC, "VSWTC"},
    {VSTART, "VSTART"}, {VSTOP, "VSTOP"}, {VSUSP, "VSUSP"}, {VEOL, "VEOL"},
    {VREPRINT, "VREPRINT"}, {VDISCARD, "VDISCARD"}, {VWERASE, "VWERASE"},
    {VLNEXT, "VLNEXT"}, {VEOL2, "VEOL2"}};

// Writes one line for a flag word that differs and nothing for an equal one. Named bits that
// differ are listed on both sides, with "-" where the bit is off. Changed bits without a name in
// the table are shown together as a hex number.
template <size_t N>
void DiffFlags(std::ostringstream& out, const char* what, tcflag_t a, tcflag_t b,
               const FlagName (&names)[N]) {
  if (a == b) return;
  std::string before, after;
  tcflag_t named = 0;
  for (const FlagName& f : names) {
    // Collected for every table entry, changed or not, so that what remains outside `named` is
    // exactly the bits the table does not know.
    named |= f.bit;
    if ((a & f.bit) == (b & f.bit)) continue;
    before += std::string(" ") + ((a & f.bit) ? "" : "-") + f.name;
    after += std::string(" ") + ((b & f.bit) ? "" : "-") + f.name;
  }
  // In c_cflag this catches, for example, a change of the character size (CSIZE), which is a field
  // of several bits and has no entry in kCflags.
  if ((a & ~named) != (b & ~named)) {
    char buf[64];
    snprintf(buf, sizeof buf, " other=%#x", static_cast<unsigned>(a & ~named));
    before += buf;
    snprintf(buf, sizeof buf, " other=%#x", static_cast<unsigned>(b & ~named));
    after += buf;
  }
  out << what << ": before" << before << ", after" << after << "\n";
}

}  // namespace

// libvterm's callbacks, with access to the session.
struct VtermHooks {
  // Runs inside a libvterm call, so it just queues the bytes; Feed sends them once the input has
  // been parsed. While capture_ is set they go there and do not reach the program.
  static void Output(const char* s, size_t len, void* user) {
    auto* self = static_cast<PtySession*>(user);
    if (self->capture_ != nullptr) {
      self->capture_->append(s, len);
    } else {
      self->replies_.append(s, len);
    }
  }
  // Keeps the two properties that tests ask about and accepts the others without storing them.
  static int TermProp(VTermProp prop, VTermValue* val, void* user) {
    auto* self = static_cast<PtySession*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = val->boolean != 0;
    if (prop == VTERM_PROP_ALTSCREEN) self->alt_screen_ = val->boolean != 0;
    return 1;
  }
};

namespace {
// The members are given by position, and the fourth slot is the one for property changes. Screen
// damage needs no callback because Cell reads the screen when asked.
const VTermScreenCallbacks kScreenCallbacks = {
    nullptr, nullptr, nullptr, VtermHooks::TermProp, nullptr, nullptr, nullptr, nullptr};
}  // namespace

// ANSI has red in bit 0 and blue in bit 2, DOS the other way round, so the table swaps those bits
// and the brightness bit 8 is kept. ANSI 9 gives kMap[1] | 8 = 12. The markers -1 and -2 and the
// palette entries from 16 up pass through unchanged.
int AnsiToDos(int ansi) {
  static constexpr int kMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  if (ansi < 0 || ansi > 15) return ansi;
  return kMap[ansi & 7] | (ansi & 8);
}

int DosToAnsi(int dos) { return AnsiToDos(dos); }  // the swap is its own inverse

std::string ExitStatus::ToString() const {
  std::string s;
  if (exited) {
    s = "exited with status " + std::to_string(code);
  } else if (signal != 0) {
    s = std::string("killed by signal ") + std::to_string(signal) + " (" + strsignal(signal) + ")";
  } else {
    s = "not ended";
  }
  // A program killed after the wait reads "killed by signal 9 (...) after timing out", which tells
  // it from one that was killed otherwise.
  if (timed_out) s += " after timing out";
  return s;
}

std::string KeySequence(Key key, bool application_cursor) {
  // Used just for the arrows, Home and End. F1 to F4 have the ESC O form in both modes, and the
  // other keys do not depend on the mode.
  const char* csi_or_ss3 = application_cursor ? "\x1bO" : "\x1b[";
  switch (key) {
    case Key::kF1: return "\x1bOP";
    case Key::kF2: return "\x1bOQ";
    case Key::kF3: return "\x1bOR";
    case Key::kF4: return "\x1bOS";
    case Key::kF5: return "\x1b[15~";
    case Key::kF6: return "\x1b[17~";
    case Key::kF7: return "\x1b[18~";
    case Key::kF8: return "\x1b[19~";
    case Key::kF9: return "\x1b[20~";
    case Key::kF10: return "\x1b[21~";
    case Key::kF11: return "\x1b[23~";
    case Key::kF12: return "\x1b[24~";
    case Key::kUp: return std::string(csi_or_ss3) + "A";
    case Key::kDown: return std::string(csi_or_ss3) + "B";
    case Key::kRight: return std::string(csi_or_ss3) + "C";
    case Key::kLeft: return std::string(csi_or_ss3) + "D";
    case Key::kHome: return std::string(csi_or_ss3) + "H";
    case Key::kEnd: return std::string(csi_or_ss3) + "F";
    case Key::kPgUp: return "\x1b[5~";
    case Key::kPgDn: return "\x1b[6~";
    case Key::kIns: return "\x1b[2~";
    case Key::kDel: return "\x1b[3~";
    case Key::kEnter: return "\r";
    case Key::kBackspace: return "\x7f";
    case Key::kEsc: return "\x1b";
  }
  return "";
}

const char* KeyName(Key key) {
  // Indexed by the enum's value, so the order must stay that of Key; a key added there needs its
  // name at the same place here.
  static constexpr const char* kNames[] = {
      "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
      "Up", "Down", "Left", "Right", "Home", "End", "PgUp", "PgDn", "Ins", "Del",
      "Enter", "Backspace", "Esc"};
  return kNames[static_cast<int>(key)];
}

std::string ModesDiff(const termios& a, const termios& b) {
  std::ostringstream out;
  DiffFlags(out, "iflag", a.c_iflag, b.c_iflag, kIflags);
  DiffFlags(out, "oflag", a.c_oflag, b.c_oflag, kOflags);
  DiffFlags(out, "cflag", a.c_cflag, b.c_cflag, kCflags);
  DiffFlags(out, "lflag", a.c_lflag, b.c_lflag, kLflags);
  for (const CcName& c : kCcNames) {
    if (a.c_cc[c.index] != b.c_cc[c.index]) {
      // The casts make a control character print as a number, as cc_t is a character type and
      // would otherwise go out as a raw byte.
      out << "cc[" << c.name << "]: before " << int(a.c_cc[c.index]) << ", after "
          << int(b.c_cc[c.index]) << "\n";
    }
  }
  if (cfgetispeed(&a) != cfgetispeed(&b) || cfgetospeed(&a) != cfgetospeed(&b)) {
    out << "speed: before " << cfgetispeed(&a) << "/" << cfgetospeed(&a) << ", after "
        << cfgetispeed(&b) << "/" << cfgetospeed(&b) << "\n";
  }
  return out.str();
}

PtySession::PtySession() = default;

PtySession::~PtySession() {
  // The order matters: Reap reads the last output, which needs both the pty and libvterm, so they
  // are released after it. The child called setsid, so its pid is also its process group and -pid_
  // reaches the members of that group too.
  if (running()) {
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    Reap(true);
  }
  if (pidfd_ >= 0) close(pidfd_);
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
  if (vt_ != nullptr) vterm_free(vt_);
}

bool PtySession::Start(const std::string& path, const std::vector<std::string>& args,
                       const PtyOptions& opts) {
  cols_ = opts.cols;
  rows_ = opts.rows;
  // libvterm takes rows before columns, unlike the rest of this class.
  vt_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vt_, opts.utf8 ? 1 : 0);
  vterm_output_set_callback(vt_, VtermHooks::Output, this);
  screen_ = vterm_obtain_screen(vt_);
  state_ = vterm_obtain_state(vt_);
  vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
  // Without the alternate buffer libvterm would not carry out the switch, and alt_screen() would
  // stay false.
  vterm_screen_enable_altscreen(screen_, 1);
  // The reset comes after the callbacks are set, so the initial properties reach TermProp as well.
  vterm_screen_reset(screen_, 1);

  struct winsize ws = {};
  // Each dimension falls back on its own: with claim_rows 50 and claim_cols 0 the pty claims 50
  // rows and the real number of columns.
  ws.ws_row = static_cast<unsigned short>(opts.claim_rows > 0 ? opts.claim_rows : rows_);
  ws.ws_col = static_cast<unsigned short>(opts.claim_cols > 0 ? opts.claim_cols : cols_);
  if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) {
    error_ = std::string("openpty: ") + strerror(errno);
    return false;
  }
  // The program gets the terminal as descriptors 0 to 2, because dup2 clears close-on-exec on the
  // copies. It must not inherit the master side.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  // ReadAvailable reads until EAGAIN and WriteAll must be able to stop on a full input, so the
  // master may not block. The slave side is a separate open file and stays blocking for the
  // program.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  // Taken before fork, while nothing can have changed the modes yet.
  tcgetattr(slave_, &modes_at_start_);

  // Everything the child needs is built before fork: after it, only
  // async-signal-safe calls.
  std::vector<std::string> argv_s;
  argv_s.push_back(path);
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<std::string> env_s = BuildEnv(opts.env, opts.utf8);
  std::vector<char*> argv = CStrings(argv_s);
  std::vector<char*> envp = CStrings(env_s);
  const char* out_file = opts.stdout_file.empty() ? nullptr : opts.stdout_file.c_str();
  const char* err_file = opts.stderr_file.empty() ? nullptr : opts.stderr_file.c_str();
  const char* cwd = opts.cwd.empty() ? nullptr : opts.cwd.c_str();
  const bool close_stdout = opts.close_stdout;

  int report[2];
  // Close-on-exec is what makes a successful exec visible: the child's write end vanishes and the
  // parent reads end of file.
  if (pipe2(report, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + strerror(errno);
    return false;
  }
  pid_ = fork();
  if (pid_ < 0) {
    error_ = std::string("fork: ") + strerror(errno);
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (pid_ == 0) {
    close(report[0]);
    ResetSignals();
    // Must come before TIOCSCTTY, since only a session leader without a controlling terminal can
    // acquire one. It also makes the child the leader of a new process group, which the
    // kill(-pid_, ...) calls rely on.
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    dup2(slave_, 0);
    dup2(slave_, 1);
    dup2(slave_, 2);
    // Redirection follows the dup2 calls, so a file replaces the terminal on that descriptor
    // alone. The files are opened before chdir, so a relative name counts from the test's
    // directory and not from opts.cwd.
    if (out_file != nullptr) {
      int fd = open(out_file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) dup2(fd, 1);
    }
    if (err_file != nullptr) {
      int fd = open(err_file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) dup2(fd, 2);
    }
    // Last of the steps on descriptor 1, so it wins over stdout_file.
    if (close_stdout) close(1);
    if (cwd != nullptr && chdir(cwd) != 0) _exit(127);
    ExecOrReport(report[1], argv[0], argv.data(), envp.data());
  }
  // The parent's copy has to go before the read below, which would otherwise wait forever for end
  // of file.
  close(report[1]);
  // The child has not been reaped yet, so its pid cannot have been given to another process.
  pidfd_ = OpenPidfd(pid_);
  if (int err = ReadExecReport(report[0]); err != 0) {
    error_ = "cannot run " + path + ": " + strerror(err);
    // Collects the child that failed to exec, so running() turns false and the status holds its
    // exit code 127.
    Reap(true);
    return false;
  }
  return true;
}

// The one way in for program output: it is logged, parsed onto the screen, and any replies the
// parsing caused are sent back. bytes_received() is the length of this log, which is how Pump
// notices new output.
void PtySession::Feed(const char* bytes, size_t len) {
  output_.append(bytes, len);
  vterm_input_write(vt_, bytes, len);
  FlushReplies();
}

void PtySession::FlushReplies() {
  // Replies are a few bytes; if the program's input is full they wait for
  // the next pump rather than block here.
  while (!replies_.empty() && master_ >= 0) {
    ssize_t n = write(master_, replies_.data(), replies_.size());
    if (n < 0 && errno == EINTR) continue;
    // A full input gives EAGAIN and ends the loop with the unsent bytes still in replies_.
    if (n <= 0) break;
    // A short write removes just the part that was taken, so the rest follows in order.
    replies_.erase(0, static_cast<size_t>(n));
  }
}

bool PtySession::ReadAvailable() {
  if (master_ < 0) return false;
  bool got = false;
  char buf[4096];
  for (;;) {
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
      Feed(buf, static_cast<size_t>(n));
      got = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN: nothing more for now. A non-blocking read on the master waits
    // for the kernel's pending buffer work first, so EAGAIN after the child
    // ended means everything it wrote has been read.
    break;
  }
  return got;
}

// Collects the exit status once; later calls return at once. With `block` false it returns without
// a change while the program runs. pid_ keeps its value afterwards although the kernel may reuse
// the number, so signals must be sent only while running() is true.
void PtySession::Reap(bool block) {
  if (pid_ <= 0 || reaped_) return;
  int st = 0;
  pid_t r;
  do r = waitpid(pid_, &st, block ? 0 : WNOHANG);
  while (r < 0 && errno == EINTR);
  if (r != pid_) return;
  reaped_ = true;
  // Decode returns a fresh status, so the mark that WaitExit sets before it kills is carried
  // across.
  bool timed_out = status_.timed_out;
  status_ = Decode(st);
  status_.timed_out = timed_out;
  if (pidfd_ >= 0) {
    close(pidfd_);
    pidfd_ = -1;
  }
  // Output written just before the end may still be in the pty; taking it in here lets callers
  // treat "not running" as "nothing more comes".
  ReadAvailable();
}

// Returns at the first output instead of using up `timeout`, so WaitFor can test its predicate
// after each batch. Since this process holds the slave open, the program's end causes no hangup on
// the master and has to be noticed through the pidfd or by waitpid.
bool PtySession::Pump(std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  const uint64_t before = bytes_received();
  for (;;) {
    ReadAvailable();
    // Compares totals instead of using ReadAvailable's result, because Reap can take in output as
    // well.
    if (bytes_received() > before) return true;
    if (!running()) return false;
    int ms = MsUntil(deadline);
    // Nothing wakes poll for the child's end in this case, so the wait is cut into 20 ms pieces
    // and the loop goes on until the deadline.
    if (pidfd_ < 0) ms = std::min(ms, kReapTickMs);
    pollfd fds[2] = {{master_, POLLIN, 0}, {pidfd_, POLLIN, 0}};
    int r = poll(fds, pidfd_ >= 0 ? 2 : 1, ms);
    if (r < 0 && errno != EINTR) return false;
    // The child's end: reap it, which also takes in its last output.
    if (pidfd_ < 0 || (fds[1].revents & POLLIN)) Reap(/*block=*/pidfd_ >= 0);
    if (bytes_received() > before) return true;
    if (Clock::now() >= deadline) return false;
  }
}

bool PtySession::WaitFor(const std::function<bool(const PtySession&)>& pred,
                         std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  // Takes in what has already arrived, so the first test of `pred` sees the current screen even
  // with a zero timeout.
  Pump();
  for (;;) {
    // Tested before the checks for the end and the deadline, so the output of the last Pump is
    // always judged before giving up.
    if (pred(*this)) return true;
    if (!running()) return false;  // its last output is in; nothing more comes
    if (Clock::now() >= deadline) return false;
    Pump(std::chrono::milliseconds(MsUntil(deadline)));
  }
}

bool PtySession::WaitForText(int x, int y, std::string_view utf8, std::chrono::milliseconds timeout) {
  // The text is compared cell by cell, one code point to a cell: "PSX Status: " is 12 cells. Text
  // that would run past the right edge cannot match, because Text stops there.
  const int len = CodePoints(utf8);
  return WaitFor([&](const PtySession& s) { return s.Text(x, y, len) == utf8; }, timeout);
}

bool PtySession::WaitForContains(std::string_view utf8, std::chrono::milliseconds timeout) {
  return WaitFor(
      [&](const PtySession& s) {
        for (int y = 1; y <= s.rows(); ++y) {
          if (s.RowText(y).find(utf8) != std::string::npos) return true;
        }
        return false;
      },
      timeout);
}

ExitStatus PtySession::WaitExit(std::chrono::milliseconds timeout) {
  // Never started: the default status is returned, which prints as "not ended".
  if (pid_ <= 0) return status_;
  const Clock::time_point deadline = Clock::now() + timeout;
  // Pump returns on every batch of output, so it is repeated until the program ends or the time is
  // up. Reading meanwhile also keeps the program from blocking on a full terminal.
  while (running() && Clock::now() < deadline) {
    Pump(std::chrono::milliseconds(MsUntil(deadline)));
  }
  if (running()) {
    // Set before Reap, which preserves it when it stores the signal that ended the program.
    status_.timed_out = true;
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    Reap(true);
  }
  return status_;
}

// Sends all bytes while still reading output. Simply blocking in write could deadlock: the program
// may be stuck writing to a full terminal and so not read its input. Whatever is left when the
// program ends or kDefaultTimeout passes is dropped.
void PtySession::WriteAll(std::string_view bytes) {
  const Clock::time_point deadline = Clock::now() + kDefaultTimeout;
  while (!bytes.empty() && master_ >= 0) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return;
    // The program's input is full: keep taking its output (it may be
    // blocked writing) until there is room.
    if (!running() || Clock::now() >= deadline) return;
    pollfd fd = {master_, POLLIN | POLLOUT, 0};
    // The pidfd is not among the descriptors here, so the wait is kept to 20 ms and Reap(false)
    // below finds out whether the program has ended.
    poll(&fd, 1, std::min(MsUntil(deadline), kReapTickMs));
    ReadAvailable();
    Reap(false);
  }
}

void PtySession::SendBytes(std::string_view bytes) {
  Pump();
  WriteAll(bytes);
}

void PtySession::SendKey(Key key) {
  Pump();
  WriteAll(KeySequence(key, ApplicationCursorKeys()));
}

void PtySession::Signal(int sig) {
  // Goes to the program alone and not to its group. The check matters because a reaped pid may
  // belong to another process.
  if (running()) kill(pid_, sig);
}

bool PtySession::ApplicationCursorKeys() const {
  // libvterm keeps DECCKM to itself; the sequence it would send for Up tells.
  std::string up;
  capture_ = &up;
  vterm_keyboard_key(vt_, VTERM_KEY_UP, VTERM_MOD_NONE);
  // Must be cleared before `up` goes out of scope, and so that later replies go to the program
  // again. The probe itself sends the program nothing.
  capture_ = nullptr;
  return up.rfind("\x1bO", 0) == 0;
}

TermCell PtySession::Cell(int x, int y) const {
  VTermScreenCell c;
  memset(&c, 0, sizeof c);
  VTermPos pos;
  // Callers count from 1, libvterm from 0.
  pos.row = y - 1;
  pos.col = x - 1;
  vterm_screen_get_cell(screen_, pos, &c);
  TermCell out;
  // An empty cell holds 0 and the right half of a double-width character holds 0xFFFFFFFF; both
  // read as a blank. Only the first code point of a cell is taken, so combining marks are left
  // out.
  out.ch = (c.chars[0] == 0 || c.chars[0] == 0xFFFFFFFFu) ? U' ' : static_cast<char32_t>(c.chars[0]);
  // The default-colour flags come first: such a colour also carries an RGB
  // value that means nothing here.
  if (VTERM_COLOR_IS_DEFAULT_FG(&c.fg)) {
    out.ansi_fg = -1;
  } else if (VTERM_COLOR_IS_INDEXED(&c.fg)) {
    out.ansi_fg = c.fg.indexed.idx;
  } else {
    out.ansi_fg = -2;
  }
  if (VTERM_COLOR_IS_DEFAULT_BG(&c.bg)) {
    out.ansi_bg = -1;
  } else if (VTERM_COLOR_IS_INDEXED(&c.bg)) {
    out.ansi_bg = c.bg.indexed.idx;
  } else {
    out.ansi_bg = -2;
  }
  // -1 and -2 are outside 0 to 15 and come through as they are, while palette index 4 becomes DOS
  // 1.
  out.fg = AnsiToDos(out.ansi_fg);
  out.bg = AnsiToDos(out.ansi_bg);
  out.bold = c.attrs.bold != 0;
  out.reverse = c.attrs.reverse != 0;
  return out;
}

std::string PtySession::Text(int x, int y, int len) const {
  std::string out;
  // Stops at whichever comes first, `len` or the last column: on 80 columns, x = 78 with len 5
  // reads cells 78, 79 and 80.
  for (int i = x; i < x + len && i <= cols_; ++i) AppendUtf8(out, Cell(i, y).ch);
  return out;
}

std::string PtySession::RowText(int y) const { return Text(1, y, cols_); }

int PtySession::cursor_x() const {
  VTermPos pos;
  vterm_state_get_cursorpos(state_, &pos);
  return pos.col + 1;
}

int PtySession::cursor_y() const {
  VTermPos pos;
  vterm_state_get_cursorpos(state_, &pos);
  return pos.row + 1;
}

std::string PtySession::Dump() const {
  std::ostringstream out;
  out << "screen " << cols_ << "x" << rows_ << ", cursor at column " << cursor_x() << " row "
      << cursor_y() << (cursor_visible_ ? "" : " (hidden)") << ", " << bytes_received()
      << " bytes received, program " << (running() ? "running" : status_.ToString()) << "\n";
  for (int y = 1; y <= rows_; ++y) {
    std::string row = RowText(y);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    char num[16];
    snprintf(num, sizeof num, "%2d|", y);
    out << num << row << "\n";
  }
  return out.str();
}

std::string PtySession::ColourDump() const {
  // DOS colour 12 prints as 'c'. A direct RGB colour (-2) and palette entries from 16 up both
  // print as '?'.
  auto digit = [](int c) { return c == -1 ? '.' : (c >= 0 && c < 16 ? "0123456789abcdef"[c] : '?'); };
  std::ostringstream out;
  for (int y = 1; y <= rows_; ++y) {
    std::string fg, bg;
    for (int x = 1; x <= cols_; ++x) {
      TermCell c = Cell(x, y);
      fg += digit(c.fg);
      bg += digit(c.bg);
    }
    char num[16];
    snprintf(num, sizeof num, "%2d", y);
    out << num << " fg " << fg << "\n   bg " << bg << "\n";
  }
  return out.str();
}

void PtySession::Resize(int cols, int rows) {
  // Output that has already arrived was meant for the old size, so it is parsed before the size
  // changes.
  Pump();
  cols_ = cols;
  rows_ = rows;
  // Done before the pty is told, so libvterm already has the new size when the program's redraw is
  // read.
  vterm_set_size(vt_, rows, cols);
  struct winsize ws = {};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  // The kernel sends SIGWINCH only when the size really differs, so resizing to the current size
  // gives the program no signal.
  ioctl(master_, TIOCSWINSZ, &ws);
}

void PtySession::ClaimSize(int cols, int rows) {
  Pump();
  struct winsize ws = {};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  // cols_ and rows_ stay as they are, since Cell and RowText must keep to the screen libvterm
  // really has.
  ioctl(master_, TIOCSWINSZ, &ws);
}

termios PtySession::ModesNow() const {
  termios t{};
  // Asked through the slave this process holds open, which is why it still works after the program
  // ended. Without a pty the result is all zeros.
  if (slave_ >= 0) tcgetattr(slave_, &t);
  return t;
}

CapturedRun RunWithoutTerminal(const std::string& path, const std::vector<std::string>& args,
                               const std::vector<std::string>& env, std::chrono::milliseconds timeout) {
  CapturedRun run;
  std::vector<std::string> argv_s;
  argv_s.push_back(path);
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<std::string> env_s = BuildEnv(env, true);
  std::vector<char*> argv = CStrings(argv_s);
  std::vector<char*> envp = CStrings(env_s);

  int out[2], err[2], report[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0) {
    run.err = std::string("pipe: ") + strerror(errno);
    return run;
  }
  pid_t pid = fork();
  if (pid < 0) {
    run.err = std::string("fork: ") + strerror(errno);
    return run;
  }
  if (pid == 0) {
    ResetSignals();
    setsid();  // no controlling terminal: /dev/tty cannot be opened
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    ExecOrReport(report[1], argv[0], argv.data(), envp.data());
  }
  // The parent must drop its write ends, or the reads below would never see end of file.
  close(out[1]);
  close(err[1]);
  close(report[1]);
  int pidfd = OpenPidfd(pid);
  // The loop still runs after a failed exec: it drains the pipes and collects the exit status 127,
  // with this message at the start of run.err.
  if (int e = ReadExecReport(report[0]); e != 0) run.err = "cannot run " + path + ": " + strerror(e) + "\n";

  const Clock::time_point deadline = Clock::now() + timeout;
  int fds_open[2] = {out[0], err[0]};
  std::string* sinks[2] = {&run.out, &run.err};
  bool reaped = false;
  int st = 0;
  // Ends when both pipes are at end of file and the child is reaped. A descendant that keeps a
  // pipe open therefore holds the loop until the deadline, even after the child itself has ended.
  while (fds_open[0] >= 0 || fds_open[1] >= 0 || !reaped) {
    if (Clock::now() >= deadline) {
      run.status.timed_out = true;
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      break;
    }
    pollfd fds[3];
    int n = 0;
    for (int i = 0; i < 2; ++i) fds[n++] = {fds_open[i], POLLIN, 0};  // fd -1 is ignored
    fds[n++] = {pidfd, POLLIN, 0};
    int ms = MsUntil(deadline);
    if (pidfd < 0) ms = std::min(ms, kReapTickMs);
    poll(fds, static_cast<nfds_t>(n), ms);
    for (int i = 0; i < 2; ++i) {
      // A pipe that is empty and has lost its writers reports POLLHUP without POLLIN, so that has
      // to lead to a read too, which then returns 0 and closes it.
      if (fds_open[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      // One read of at most 4096 bytes per pass; the remainder is picked up by later passes,
      // because the pipe is closed only at end of file or on an error.
      ssize_t r = read(fds_open[i], buf, sizeof buf);
      if (r > 0) {
        sinks[i]->append(buf, static_cast<size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        close(fds_open[i]);
        fds_open[i] = -1;
      }
    }
    if (!reaped && waitpid(pid, &st, WNOHANG) == pid) reaped = true;
  }
  for (int fd : fds_open) {
    if (fd >= 0) close(fd);
  }
  // Reached after the deadline's SIGKILL, so this blocking wait collects the killed child and
  // leaves no zombie.
  if (!reaped) waitpid(pid, &st, 0);
  if (pidfd >= 0) close(pidfd);
  bool timed_out = run.status.timed_out;
  run.status = Decode(st);
  run.status.timed_out = timed_out;
  return run;
}

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  // An empty TMPDIR is treated like an unset one. mkdtemp overwrites the XXXXXX in `templ` itself,
  // which is why the string can be stored as the path afterwards.
  std::string templ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/memkite-e2e-XXXXXX";
  if (mkdtemp(templ.data()) != nullptr) path_ = templ;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  // The form with an error code reports failures without throwing, as an exception leaving a
  // destructor would end the test process.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

bool MakeTerminfoWithoutRep(const std::string& dir, std::string* error) {
  // With -1 infocmp prints one capability a line, so dropping a line removes exactly one; -x
  // includes the extended ones.
  CapturedRun dump = RunWithoutTerminal("infocmp", {"-1", "-x", "xterm-256color"});
  if (!dump.status.Is(0)) {
    *error = "infocmp: " + dump.status.ToString() + ": " + dump.err;
    return false;
  }
  std::istringstream in(dump.out);
  std::string source, line;
  while (std::getline(in, line)) {
    // The test for npos covers blank lines, for which compare would throw because of a start
    // position beyond the end.
    if (line.find_first_not_of(" \t") != std::string::npos &&
        line.compare(line.find_first_not_of(" \t"), 4, "rep=") == 0) {
      continue;
    }
    source += line + "\n";
  }
  const std::string src_path = dir + "/xterm-256color.src";
  // The temporary stream is destroyed at the end of this statement, so the file is complete on
  // disk before tic reads it.
  std::ofstream(src_path) << source;
  CapturedRun tic = RunWithoutTerminal("tic", {"-x", "-o", dir, src_path});
  if (!tic.status.Is(0)) {
    *error = "tic: " + tic.status.ToString() + ": " + tic.err;
    return false;
  }
  return true;
}

// Searches a copy without the wrap pairs and maps the match back to `output`. With line "abcd" and
// output "ab \bcd\r\n" from 0, `plain` is "abcd\r\n", raw_end is 1, 2, 5, 6, 7, 8, and the result
// is raw_end[5] = 8.
size_t EchoEnd(const std::string& output, size_t from, const std::string& line) {
  const std::string want = line + "\r\n";
  std::string plain;            // the output without the wraps
  std::vector<size_t> raw_end;  // for each byte of `plain`, where it ends in `output`
  for (size_t i = from; i < output.size(); ++i) {
    // If the output so far ends with the blank of a pair, it counts as text for now; the next call
    // starts over from `from` and sees the whole pair.
    if (output.compare(i, 2, " \b") == 0) {
      ++i;
      continue;
    }
    plain += output[i];
    raw_end.push_back(i + 1);
  }
  const size_t at = plain.find(want);
  return at == std::string::npos ? std::string::npos : raw_end[at + want.size() - 1];
}

bool WaitForEcho(PtySession& s, const std::string& line, size_t* seen) {
  size_t end = std::string::npos;
  // The search is repeated from *seen after every batch of output, so an echo that arrives in
  // pieces is still found.
  const bool found = s.WaitFor([&](const PtySession& p) {
    end = EchoEnd(p.output(), *seen, line);
    return end != std::string::npos;
  });
  // On failure *seen stays where it was, so a later wait can look at the same output again.
  if (found) *seen = end;
  return found;
}

}  // namespace memkite::e2e
