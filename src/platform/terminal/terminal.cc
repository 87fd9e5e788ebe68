// SPDX-License-Identifier: MIT
#include "platform/terminal/terminal.h"

#include <cerrno>
#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <curses.h>
#include <term.h>

#include "platform/exit.h"
#include "platform/terminal/colour_map.h"
#include "platform/terminal/cp437.h"
#include "platform/terminal/frame_writer.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/restore_painter.h"
#include "platform/terminal/signals.h"

// term.h defines macros named after every terminfo capability (columns,
// lines, ...); none of them may leak into the code below.
#undef columns
#undef lines

namespace memkite {
namespace {

constexpr int kDefaultEscDelayMs = 25;

// 80x24, the most common default, runs without the key bar on row 25 (the
// help overlay lists the keys); anything smaller gets the size notice.
bool TooSmall(int rows, int cols) { return rows < kScreenRows - 1 || cols < kScreenCols; }
int ShownRows(int rows) { return rows < kScreenRows ? rows : kScreenRows; }
constexpr uint64_t kLookIntervalNs = 1'000'000;     // how often Pump reads the tty
constexpr uint64_t kFrameIntervalNs = 16'666'667;   // at most 60 frames a second
constexpr int kMaxRows = 200;  // the most of a terminal's size curses is told
constexpr int kMaxCols = 500;

Terminal* g_open = nullptr;

uint64_t CoarseNowNs() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t NowNs() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

void WriteAll(int fd, std::string_view s) {
  while (!s.empty()) {
    const ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    s.remove_prefix(static_cast<size_t>(n));
  }
}

bool Mentions(const char* text, const char* word) {
  for (const char* p = text; *p != '\0'; ++p) {
    size_t i = 0;
    while (word[i] != '\0' && p[i] != '\0' &&
           (p[i] | 0x20) == (word[i] | 0x20)) {
      ++i;
    }
    if (word[i] == '\0') return true;
  }
  return false;
}

// Sets LC_CTYPE for the glyphs. Returns true when the terminal gets UTF-8.
// The user's locale decides; a C, POSIX or unset locale (or a UTF-8 one that
// is not installed) still means a UTF-8 terminal nowadays, so C.UTF-8, which
// glibc always has, is taken then. An explicit 8-bit locale gets the ASCII
// stand-ins.
bool ChooseLocale() {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return true;
  const char* name = nullptr;
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(var);
    if (v != nullptr && *v != '\0') {
      name = v;
      break;
    }
  }
  const bool plain = name == nullptr || std::strcmp(name, "C") == 0 ||
                     std::strcmp(name, "POSIX") == 0;
  if (!plain && !Mentions(name, "utf-8") && !Mentions(name, "utf8")) return false;
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) return false;
  return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

// The user's ESCDELAY (milliseconds, as curses reads it), else 25.
int EscDelayMs() {
  const char* v = std::getenv("ESCDELAY");
  if (v == nullptr || *v == '\0') return kDefaultEscDelayMs;
  char* end = nullptr;
  const long ms = std::strtol(v, &end, 10);
  if (*end != '\0' || ms < 0 || ms > 10000) return kDefaultEscDelayMs;
  return static_cast<int>(ms);
}

// True when `fd` is the terminal that `tty_fd` (opened from /dev/tty) is.
// fstat on /dev/tty names /dev/tty itself, so ask the kernel for the tty
// behind it, or else compare the sessions the two terminals belong to.
bool SameTerminal(int fd, int tty_fd) {
  if (!::isatty(fd)) return false;
#ifdef TIOCGDEV
  unsigned int dev = 0;
  struct stat st;
  if (::ioctl(tty_fd, TIOCGDEV, &dev) == 0 && ::fstat(fd, &st) == 0) {
    return static_cast<dev_t>(dev) == st.st_rdev;  // same encoding as st_rdev
  }
#endif
  const pid_t sid = ::tcgetsid(tty_fd);
  return sid != -1 && ::tcgetsid(fd) == sid;
}

std::string ErrnoText(int err) { return std::strerror(err); }

// The size curses is told is never more than kMaxRows x kMaxCols: the
// program draws 80x25, and curses keeps several copies of every cell, so a
// terminal that claims 9999x9999 would otherwise cost gigabytes and seconds
// per repaint.
int Bounded(int n, int most) { return n > most ? most : n; }

// At the start curses takes the size from LINES and COLUMNS in the
// environment, else from the terminal. Where that is more than the bound,
// the two variables are set to the bound for newterm and put back after.
class BoundedSizeForNewterm {
 public:
  explicit BoundedSizeForNewterm(int fd) {
    int rows = EnvNumber("LINES");
    int cols = EnvNumber("COLUMNS");
    struct winsize ws;
    if (::ioctl(fd, TIOCGWINSZ, &ws) == 0) {
      if (rows <= 0) rows = ws.ws_row;
      if (cols <= 0) cols = ws.ws_col;
    }
    if (rows <= kMaxRows && cols <= kMaxCols) return;
    Set("LINES", Bounded(rows, kMaxRows), &lines_);
    Set("COLUMNS", Bounded(cols, kMaxCols), &columns_);
    set_ = true;
  }
  ~BoundedSizeForNewterm() {
    if (!set_) return;
    Restore("LINES", lines_);
    Restore("COLUMNS", columns_);
  }

 private:
  struct Saved {
    bool had = false;
    std::string value;
  };
  static int EnvNumber(const char* var) {
    const char* v = std::getenv(var);
    if (v == nullptr || *v == '\0') return 0;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    return *end == '\0' && n > 0 && n < 1000000 ? static_cast<int>(n) : 0;
  }
  static void Set(const char* var, int n, Saved* saved) {
    if (const char* v = std::getenv(var)) {
      saved->had = true;
      saved->value = v;
    }
    if (n > 0) ::setenv(var, std::to_string(n).c_str(), 1);
  }
  static void Restore(const char* var, const Saved& saved) {
    if (saved.had) {
      ::setenv(var, saved.value.c_str(), 1);
    } else {
      ::unsetenv(var);
    }
  }
  bool set_ = false;
  Saved lines_;
  Saved columns_;
};

// Word-wraps `text` into lines of at most `width` characters.
int WrapLines(const std::string& text, int width, std::string* lines, int max_lines) {
  int n = 0;
  size_t pos = 0;
  if (width < 1) width = 1;
  const size_t w = static_cast<size_t>(width);
  while (pos < text.size() && n < max_lines) {
    size_t len = text.size() - pos;
    if (len > w) {
      len = w;
      const size_t space = text.rfind(' ', pos + w);
      if (space != std::string::npos && space > pos) len = space - pos;
    }
    lines[n++] = text.substr(pos, len);
    pos += len;
    while (pos < text.size() && text[pos] == ' ') ++pos;
  }
  return n;
}

void PushKeys(const DecodedKeys& keys, Keyboard& keyboard) {
  for (size_t i = 0; i < keys.count; ++i) {
    if (keys.keys[i].extended) {
      keyboard.PushExtended(keys.keys[i].code);
    } else {
      keyboard.PushKey(keys.keys[i].code);
    }
  }
}

// The terminal, opened from /dev/tty, and the modes it had then. Closed when
// dropped.
class TtyFile {
 public:
  TtyFile() = default;
  TtyFile(TtyFile&& other) noexcept
      : file_(std::exchange(other.file_, nullptr)), modes_(other.modes_) {}
  TtyFile& operator=(TtyFile&&) = delete;
  ~TtyFile() { Close(); }

  // On failure sets *error and holds nothing.
  bool Open(std::string* error) {
    file_ = std::fopen("/dev/tty", "r+e");
    if (file_ == nullptr) {
      *error = "needs a terminal, but /dev/tty cannot be opened (" + ErrnoText(errno) +
               "). Start it from a terminal; standard output may be redirected, the screen "
               "goes to the terminal.";
      return false;
    }
    if (::tcgetattr(fd(), &modes_) != 0) {
      *error = "/dev/tty is not a terminal (" + ErrnoText(errno) + ")";
      Close();
      return false;
    }
    return true;
  }
  void Close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
  }
  FILE* file() const { return file_; }
  int fd() const { return ::fileno(file_); }
  const struct termios& modes() const { return modes_; }

 private:
  FILE* file_ = nullptr;
  struct termios modes_ {};
};

// The pipe a signal handler writes a byte into to wake the terminal's poll.
// Closed when dropped.
class WakePipe {
 public:
  WakePipe() = default;
  WakePipe(WakePipe&& other) noexcept
      : read_(std::exchange(other.read_, -1)), write_(std::exchange(other.write_, -1)) {}
  WakePipe& operator=(WakePipe&&) = delete;
  ~WakePipe() { Close(); }

  bool Open(std::string* error) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
      *error = "cannot set up the terminal (" + ErrnoText(errno) + ")";
      return false;
    }
    read_ = fds[0];
    write_ = fds[1];
    return true;
  }
  void Close() {
    if (read_ >= 0) ::close(read_);
    if (write_ >= 0) ::close(write_);
    read_ = write_ = -1;
  }
  int read_fd() const { return read_; }
  int write_fd() const { return write_; }

 private:
  int read_ = -1;
  int write_ = -1;
};

// The program's signal handlers (signals.h), given back when dropped.
class HeldSignals {
 public:
  HeldSignals() = default;
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
  ~HeldSignals() { Remove(); }

  void Install(int wake_fd, int tty_fd, const struct termios& modes) {
    InstallSignalHandlers(wake_fd, tty_fd, modes);
    installed_ = true;
  }
  void Remove() {
    if (installed_) RemoveSignalHandlers();
    installed_ = false;
  }

 private:
  bool installed_ = false;
};

// The curses screen on the terminal. Dropped while it stands (Open failing
// after newterm), it ends curses, frees the screen and puts the terminal's
// modes back as they were found; Close instead ends curses itself, paints,
// and frees the screen last (Free).
class CursesScreen {
 public:
  CursesScreen() = default;
  CursesScreen(const CursesScreen&) = delete;
  CursesScreen& operator=(const CursesScreen&) = delete;
  ~CursesScreen() {
    if (screen_ == nullptr) return;
    endwin();
    Free();
    ::tcsetattr(fd_, TCSANOW, &modes_);
  }

  // Starts curses on `tty`, told at most kMaxRows x kMaxCols. False when
  // curses cannot load the terminal's description; *err is then errno
  // (ENOMEM: short of memory, else the type is not known).
  bool Start(const TtyFile& tty, int* err) {
    {
      const BoundedSizeForNewterm bounded(tty.fd());
      errno = 0;
      screen_ = newterm(nullptr, tty.file(), tty.file());
      *err = errno;
    }
    if (screen_ == nullptr) return false;
    fd_ = tty.fd();
    modes_ = tty.modes();
    set_term(screen_);
    return true;
  }
  void Free() {
    if (screen_ != nullptr) delscreen(screen_);
    screen_ = nullptr;
  }

 private:
  SCREEN* screen_ = nullptr;
  int fd_ = -1;
  struct termios modes_ {};
};

// The program's modes on top of what curses sets: keys one at a time (Ctrl-C
// and Ctrl-Z still signal), no echo, Enter as CR, frames never cut short for
// a waiting key, no flow control (Ctrl-S would freeze the screen), all 8 bits.
void SetProgramModes(int fd, int esc_delay_ms) {
  cbreak();
  noecho();
  nonl();
  typeahead(-1);
  set_escdelay(esc_delay_ms);
  struct termios prog;
  ::tcgetattr(fd, &prog);
  prog.c_iflag &= ~static_cast<tcflag_t>(IXON | ISTRIP);
  ::tcsetattr(fd, TCSANOW, &prog);
  def_prog_mode();
  curs_set(1);
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
}

// Starts the terminal's colours and sets up the pairs ColourStyle uses
// (colour_map.h). Returns the mode chosen.
ColourMode StartColours() {
  if (has_colors()) start_color();
  const ColourMode mode = ChooseColourMode(has_colors(), COLORS, COLOR_PAIRS);
  if (mode == ColourMode::kSixteen) {
    for (int bg = 0; bg < 8; ++bg) {
      for (int fg = 0; fg < 16; ++fg) {
        init_pair(static_cast<short>(1 + bg * 16 + fg),
                  static_cast<short>(CursesColour(fg)), static_cast<short>(CursesColour(bg)));
      }
    }
  } else if (mode == ColourMode::kEight) {
    assume_default_colors(COLOR_BLACK, COLOR_BLACK);  // pair 0 is black on black
    for (int bg = 0; bg < 8; ++bg) {
      for (int fg = 0; fg < 8; ++fg) {
        if (bg == 0 && fg == 0) continue;
        init_pair(static_cast<short>(bg * 8 + fg),
                  static_cast<short>(CursesColour(fg)), static_cast<short>(CursesColour(bg)));
      }
    }
  }
  return mode;
}

// Teaches `decoder` the keys the terminal database knows, for terminals whose
// sequences are not the common ones.
void AddDatabaseKeys(KeyDecoder* decoder) {
  static constexpr struct {
    const char* cap;
    DosKey key;
  } kKeyCaps[] = {
      {"kf1", {true, scan::kF1}},     {"kf2", {true, scan::kF2}},
      {"kf3", {true, scan::kF3}},     {"kf4", {true, scan::kF4}},
      {"kf5", {true, scan::kF5}},     {"kf6", {true, scan::kF6}},
      {"kf7", {true, scan::kF7}},     {"kf8", {true, scan::kF8}},
      {"kf9", {true, scan::kF9}},     {"kf10", {true, scan::kF10}},
      {"kf11", {true, scan::kF11}},   {"kf12", {true, scan::kF12}},
      {"kcuu1", {true, scan::kUp}},   {"kcud1", {true, scan::kDown}},
      {"kcub1", {true, scan::kLeft}}, {"kcuf1", {true, scan::kRight}},
      {"khome", {true, scan::kHome}}, {"kend", {true, scan::kEnd}},
      {"kpp", {true, scan::kPgUp}},   {"knp", {true, scan::kPgDn}},
      {"kich1", {true, scan::kIns}},  {"kdch1", {true, scan::kDel}},
      {"kent", {false, key::kEnter}},
  };
  for (const auto& k : kKeyCaps) {
    if (const char* seq = Cap(k.cap)) decoder->AddSequence(seq, k.key);
  }
}

// What the emergency restore writes: attributes and colours off, the cursor
// back, the normal screen back.
std::string EmergencyBytes() {
  std::string e;
  AppendCap(&e, Cap("sgr0"));
  AppendCap(&e, Cap("op"));
  AppendCap(&e, Cap("cnorm"));
  AppendCap(&e, Cap("rmcup"));
  return e;
}

}  // namespace

// What the open terminal holds. The resources are declared in the order they
// are taken, so an Open that fails gives them back in the reverse order.
struct Terminal::Impl {
  Impl(bool utf8, TtyFile tty_file, WakePipe wake_pipe)
      : tty(std::move(tty_file)), wake(std::move(wake_pipe)), fd(tty.fd()), decoder(utf8) {}

  // Installs the signal handlers and starts curses on a terminal that can
  // place the cursor. On failure sets *error.
  bool StartCurses(const char* term_name, std::string* error) {
    // Ours before curses starts: curses installs its own SIGINT, SIGTERM,
    // SIGWINCH and SIGTSTP handlers only where it finds the default one.
    signals.Install(wake.write_fd(), fd, tty.modes());
    int newterm_errno = 0;
    if (!curses.Start(tty, &newterm_errno)) {
      // Short of memory curses cannot load the terminal's description either,
      // and fails just as for a type it does not know.
      *error = newterm_errno == ENOMEM
                   ? std::string("out of memory while loading the description of the terminal type \"") +
                         term_name + "\""
                   : std::string("the terminal type \"") + term_name +
                         "\" is not known to this system's terminal database";
      return false;
    }
    if (Cap("cup") == nullptr) {
      // A terminal that cannot place the cursor (TERM=dumb) cannot show the
      // screen at all.
      *error = std::string("the terminal type \"") + term_name +
               "\" cannot place the cursor; MEMKITE needs a screen terminal such as xterm";
      return false;
    }
    return true;
  }

  // Gives back what Open took, once curses has ended and the modes are back.
  void Release() {
    signals.Remove();
    curses.Free();
    wake.Close();
    tty.Close();
  }

  TtyFile tty;
  WakePipe wake;
  HeldSignals signals;
  CursesScreen curses;

  int fd = -1;
  KeyDecoder decoder;
  int esc_delay_ms = kDefaultEscDelayMs;
  ColourMode colour_mode = ColourMode::kNone;
  bool alternate_screen = true;  // the terminal has smcup/rmcup

  // What the terminal shows (valid unless full_repaint).
  DrawnCells drawn;
  uint64_t drawn_version = 0;
  bool full_repaint = true;
  bool small = false;
  bool notice_shown = false;
  int rows = 0;
  int cols = 0;

  uint64_t last_look_ns = 0;
  uint64_t last_flush_ns = 0;
  uint64_t last_byte_ns = 0;

  // The frames after a full repaint are written past curses (frame_writer.h)
  // where the terminal has the capabilities for it.
  FrameCaps caps;
  FrameWriter frames;
  bool raw_frames = false;

  // Reads what the tty has (waiting at most timeout_ms; -1: until something
  // arrives) and queues the keys it completes. Throws ExitRequest when the
  // terminal has hung up.
  void ReadTty(int timeout_ms, Keyboard& keyboard);
  // Ends a pending escape sequence once the escape delay has passed since its
  // last byte.
  void ExpireIfDue(uint64_t now_ns, Keyboard& keyboard) {
    if (!decoder.pending() ||
        now_ns < last_byte_ns + static_cast<uint64_t>(esc_delay_ms) * 1'000'000u) {
      return;
    }
    DecodedKeys keys;
    decoder.Expire(&keys);
    PushKeys(keys, keyboard);
  }
};

Terminal::Terminal(Screen& model, std::unique_ptr<Impl> impl)
    : model_(model), impl_(std::move(impl)), keyboard_(*this) {}

Terminal::~Terminal() { Close(0); }

std::unique_ptr<Terminal> Terminal::Open(Screen& model, std::string* error) {
  if (g_open != nullptr) {
    *error = "the terminal is open already";
    return nullptr;
  }
  TtyFile tty;
  if (!tty.Open(error)) return nullptr;
  const char* term_name = std::getenv("TERM");
  if (term_name == nullptr || *term_name == '\0') {
    *error = "TERM is not set, so the terminal type is unknown";
    return nullptr;
  }
  WakePipe wake;
  if (!wake.Open(error)) return nullptr;

  const bool utf8 = ChooseLocale();
  auto impl = std::make_unique<Impl>(utf8, std::move(tty), std::move(wake));
  impl->esc_delay_ms = EscDelayMs();
  if (!impl->StartCurses(term_name, error)) return nullptr;
  SetProgramModes(impl->fd, impl->esc_delay_ms);
  impl->alternate_screen = Cap("smcup") != nullptr;
  impl->colour_mode = StartColours();
  impl->caps = FrameCaps::Load();
  impl->frames = FrameWriter(impl->caps, impl->colour_mode, utf8);
  impl->raw_frames = impl->frames.usable();
  AddDatabaseKeys(&impl->decoder);
  SetEmergencyBytes(EmergencyBytes());
  return Publish(model, std::move(impl), utf8);
}

std::unique_ptr<Terminal> Terminal::Publish(Screen& model, std::unique_ptr<Impl> impl, bool utf8) {
  std::unique_ptr<Terminal> t(new Terminal(model, std::move(impl)));
  t->stdout_is_terminal_ = SameTerminal(1, t->impl_->fd);
  t->utf8_ = utf8;
  g_open = t.get();
  static bool at_exit_registered = false;
  if (!at_exit_registered) {
    at_exit_registered = true;
    std::atexit([] {
      if (g_open != nullptr) g_open->Close(0);
    });
  }
  t->TakeSize(LINES, COLS);
  t->Flush();
  return t;
}

void Terminal::TakeSize(int rows, int cols) {
  Impl& m = *impl_;
  m.rows = rows;
  m.cols = cols;
  m.small = TooSmall(rows, cols);
  model_.Resize(cols, rows);  // never below 80x25
  m.drawn.Reset(std::clamp(rows, 1, model_.rows()), std::clamp(cols, 1, model_.cols()));
  m.full_repaint = true;
}

void Terminal::Flush() {
  if (closed_) return;
  model_.BeforeFrame();
  Impl& m = *impl_;
  m.last_flush_ns = CoarseNowNs();
  if (m.small) {
    if (m.notice_shown) return;
    const std::string text = "MEMKITE needs a terminal of at least 80x24 (this one is " +
                             std::to_string(m.cols) + "x" + std::to_string(m.rows) +
                             "). Enlarge it, or press ESC to quit.";
    std::string lines[8];
    const int n = WrapLines(text, m.cols, lines, m.rows < 8 ? (m.rows < 1 ? 1 : m.rows) : 8);
    const CellStyle grey = ColourStyle(m.colour_mode, kLightGrey, kBlack);
    attrset(COLOR_PAIR(grey.pair));
    bkgdset(' ' | COLOR_PAIR(grey.pair));
    erase();
    for (int i = 0; i < n; ++i) mvaddnstr(i, 0, lines[i].c_str(), m.cols);
    move(n < m.rows ? n : 0, 0);
    clearok(curscr, TRUE);  // frames written past curses may have changed the screen
    refresh();
    attrset(A_NORMAL);
    bkgdset(' ');
    m.notice_shown = true;
    m.full_repaint = true;
    return;
  }
  if (!m.full_repaint && model_.version() == m.drawn_version) return;
  if (!m.full_repaint && m.raw_frames) {
    FlushChanges();
    return;
  }
  if (m.full_repaint) erase();
  const int shown = m.drawn.rows();
  for (int y = 0; y < shown; ++y) {
    for (int x = 0; x < m.drawn.cols(); ++x) {
      const Cell& c = model_.at(x + 1, y + 1);
      if (!m.full_repaint && c == m.drawn[y][x]) continue;
      m.drawn[y][x] = c;
      const CellStyle style = ColourStyle(m.colour_mode, c.fg, c.bg);
      attr_t attrs = A_NORMAL;
      if (style.bold) attrs |= A_BOLD;
      if (style.reverse) attrs |= A_REVERSE;
      wchar_t glyph[2] = {static_cast<wchar_t>(CellGlyph(c, utf8_)), L'\0'};
      cchar_t cc;
      setcchar(&cc, glyph, attrs, static_cast<short>(style.pair), nullptr);
      mvadd_wchnstr(y, x, &cc, 1);
    }
  }
  const int cursor_row = (model_.wherey() < shown ? model_.wherey() : shown) - 1;
  move(cursor_row, model_.wherex() - 1);
  if (m.full_repaint) clearok(curscr, TRUE);
  refresh();
  m.drawn_version = model_.version();
  m.full_repaint = false;
  // Curses leaves the cursor where the model has it, the colours reset.
  m.frames.CursesDrew(cursor_row, model_.wherex() - 1);
}

// The changed cells in one write (frame_writer.h). Curses' own picture of
// the screen goes stale meanwhile, so its next update (a full repaint, the
// size notice) starts from a cleared screen.
void Terminal::FlushChanges() {
  Impl& m = *impl_;
  const int shown = m.drawn.rows();
  const int cols = m.drawn.cols();
  if (model_.at(cols, shown) != m.drawn[shown - 1][cols - 1]) {
    // The bottom right cell: curses knows how to write it without scrolling.
    m.full_repaint = true;
    Flush();
    return;
  }
  WriteAll(m.fd, m.frames.Changes(model_, shown, m.drawn));
  m.drawn_version = model_.version();
}

void Terminal::HandleSignals() {
  if (!SignalsArrived()) return;
  const SignalEvents e = TakeSignalEvents();
  Impl& m = *impl_;
  if (e.end_signal != 0) throw ExitRequest{128 + e.end_signal};
  bool resized = e.resized;
  if (e.stopped) {
    // Give the terminal back, stop, and take it again on SIGCONT.
    endwin();
    StopProcess();
  }
  if (e.stopped || e.continued) {
    reset_prog_mode();
    resized = true;  // the size may have changed while stopped
    m.full_repaint = true;
    m.notice_shown = false;
  }
  if (resized) {
    struct winsize ws;
    if (::ioctl(m.fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
      resizeterm(Bounded(ws.ws_row, kMaxRows), Bounded(ws.ws_col, kMaxCols));
    }
    TakeSize(LINES, COLS);
    m.notice_shown = false;
    Flush();
  }
}

void Terminal::PumpInput() {
  if (closed_) return;
  HandleSignals();
  Impl& m = *impl_;
  const uint64_t now = CoarseNowNs();
  if (now - m.last_look_ns >= kLookIntervalNs) {
    m.last_look_ns = now;
    m.ReadTty(0, keyboard_);
    HandleSignals();
    m.ExpireIfDue(now, keyboard_);
  }
  if (now - m.last_flush_ns >= kFrameIntervalNs) {
    // A frame is due: what a frame hook keeps (a walk's address) is written
    // now, and may be all that changed.
    model_.BeforeFrame();
    if (model_.version() != m.drawn_version) Flush();
  }
}

void Terminal::BlockForInput(uint64_t deadline_us) {
  // After Close no key can come any more: end instead of spinning.
  if (closed_) throw ExitRequest{1};
  Impl& m = *impl_;
  HandleSignals();
  Flush();
  if (idle_hook_) idle_hook_();
  // Wake for whichever comes first: the caller's deadline, or the end of the
  // escape delay of a sequence begun. Rounded up to whole milliseconds, so a
  // wait never ends before its deadline.
  int timeout_ms = -1;
  auto take = [&timeout_ms](uint64_t now, uint64_t deadline) {
    const int ms = now >= deadline ? 0 : static_cast<int>((deadline - now + 999'999) / 1'000'000);
    if (timeout_ms < 0 || ms < timeout_ms) timeout_ms = ms;
  };
  if (deadline_us != 0) take(keyboard_.clock().NowMicros() * 1000u, deadline_us * 1000u);
  if (m.decoder.pending()) {
    take(NowNs(), m.last_byte_ns + static_cast<uint64_t>(m.esc_delay_ms) * 1'000'000u);
  }
  m.ReadTty(timeout_ms, keyboard_);
  HandleSignals();
  m.ExpireIfDue(NowNs(), keyboard_);
}

void Terminal::Impl::ReadTty(int timeout_ms, Keyboard& keyboard) {
  Impl& m = *this;
  struct pollfd fds[2] = {{m.fd, POLLIN, 0}, {m.wake.read_fd(), POLLIN, 0}};
  const int ready = ::poll(fds, 2, timeout_ms);
  if (ready <= 0) return;  // nothing, or a signal (its flag is looked at next)
  if (fds[1].revents & POLLIN) {
    char drain[64];
    while (::read(m.wake.read_fd(), drain, sizeof drain) > 0) {
    }
  }
  if (fds[0].revents & POLLIN) {
    char buf[256];
    const ssize_t n = ::read(m.fd, buf, sizeof buf);
    if (n > 0) {
      m.last_byte_ns = NowNs();
      DecodedKeys keys;
      for (ssize_t i = 0; i < n; ++i) {
        m.decoder.Feed(static_cast<uint8_t>(buf[i]), &keys);
        // A byte completes at most two keys: hand them on before the list
        // could fill.
        if (keys.count + 2 >= DecodedKeys::kCapacity) {
          PushKeys(keys, keyboard);
          keys.count = 0;
        }
      }
      PushKeys(keys, keyboard);
      return;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  } else if (!(fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
    return;
  }
  // The terminal is gone: end as a hang-up would.
  RequestEndBySignal(SIGHUP);
  throw ExitRequest{128 + SIGHUP};
}

void Terminal::Close(int status) {
  (void)status;
  if (closed_) return;
  Impl& m = *impl_;
  // The last frame, then curses' own restore: modes, cursor, colours and,
  // where the terminal has one, the normal screen.
  if (!m.small) Flush();
  closed_ = true;
  endwin();
  // The alternate screen vanishes with curses: the last screen goes onto the
  // normal one (restore_painter.h), so the farewell or the abort message
  // stays in view.
  if (!m.small) {
    const RestoreTerminal look{m.caps, m.colour_mode, utf8_, m.alternate_screen, ShownRows(m.rows)};
    WriteAll(m.fd, RestorePaint(model_, look));
  }
  ::tcsetattr(m.fd, TCSADRAIN, &m.tty.modes());
  m.Release();
  if (g_open == this) g_open = nullptr;
}

int Terminal::PendingSignal() { return memkite::PendingSignal(); }

void Terminal::RaisePendingSignal() { memkite::RaisePendingSignal(); }

void TerminalKeyboard::Pump() { terminal_.PumpInput(); }
void TerminalKeyboard::Block() { terminal_.BlockForInput(); }
void TerminalKeyboard::BlockUntil(uint64_t deadline_us) {
  terminal_.BlockForInput(deadline_us == 0 ? 1 : deadline_us);
}

}  // namespace memkite
