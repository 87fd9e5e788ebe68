// SPDX-License-Identifier: MIT
#include "platform/line_editor/line_editor.h"

#include <fcntl.h>
#include <histedit.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <cwchar>

#include "platform/line_editor/history_file.h"
#include "platform/line_editor/interrupt.h"
#include "platform/signal_cleanup.h"

namespace memkite {

LineEditor::Read ScriptedEditor::ReadLine(const std::string& prompt, std::string* line) {
  prompts_.push_back(prompt);
  waits_.push_back(idle_ms());
  while (next_ < lines_.size() && lines_[next_] == "^idle") {
    ++next_;
    Idle();
  }
  if (next_ >= lines_.size()) return Read::kEnd;
  const std::string& l = lines_[next_++];
  if (l == "^C") return Read::kInterrupted;
  *line = l;
  return Read::kLine;
}

namespace {

constexpr size_t kListWidth = 78;

// The terminal at `fd` opened again, without blocking; -1 when `fd` is not a
// terminal or its name cannot be opened.
int OpenKeyReader(int fd) {
  char name[256];
  if (::isatty(fd) != 1 || ::ttyname_r(fd, name, sizeof name) != 0) return -1;
  return ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

class EditlineEditor : public LineEditor {
 public:
  EditlineEditor(std::FILE* in, std::FILE* out, std::FILE* err, const std::string& history_path,
                 Completer complete)
      : in_(in), out_(out), err_(err), file_(history_path), complete_(std::move(complete)),
        own_reader_(OpenKeyReader(fileno(in))) {
    // The modes to put back should a signal end the shell: el_end does it
    // only on the way out.
    termios modes{};
    if (tcgetattr(fileno(in), &modes) == 0) SignalCleanup::KeepTerminal(fileno(in), modes);
    el_ = el_init("memkite", in, out, err);
    hist_ = history_init();
    HistEvent ev;
    history(hist_, &ev, H_SETSIZE, 1000);
    history(hist_, &ev, H_SETUNIQUE, 1);
    for (const std::string& l : file_.Load()) history(hist_, &ev, H_ENTER, l.c_str());
    el_set(el_, EL_CLIENTDATA, this);
    el_set(el_, EL_EDITOR, "emacs");
    el_set(el_, EL_SIGNAL, 0);  // our own handlers: libedit's would resend SIGINT to the group
    // The terminal stays out of line mode from here to the end, between lines
    // too. libedit shows the prompt before it turns line mode off; a Ctrl-D
    // typed the moment the prompt appears (or while a command runs) would
    // reach a terminal in line mode, which keeps it as an end of file that
    // reads as a NUL byte once line mode is off, and the shell would wait on.
    // Out of line mode it stays the byte 4, ending the shell at the prompt.
    // Echo is off as well: what is typed ahead shows when the prompt takes it.
    // el_end puts back the modes the terminal had.
    el_set(el_, EL_SETTY, "-x", "-icanon", "-echo", "-echonl", nullptr);
    el_set(el_, EL_PROMPT, &EditlineEditor::Prompt);
    el_set(el_, EL_HIST, history, hist_);
    el_set(el_, EL_GETCFN, &EditlineEditor::GetChar);
    el_set(el_, EL_ADDFN, "memkite-complete", "complete a word", &EditlineEditor::OnTab);
    el_set(el_, EL_ADDFN, "memkite-interrupt", "drop the line", &EditlineEditor::OnInterrupt);
    el_set(el_, EL_BIND, "^I", "memkite-complete", nullptr);
    el_set(el_, EL_BIND, "^C", "memkite-interrupt", nullptr);
    el_source(el_, nullptr);
  }

  ~EditlineEditor() override {
    if (own_reader_ >= 0) ::close(own_reader_);
    el_end(el_);
    SignalCleanup::ForgetTerminal();
    history_end(hist_);
  }

  Read ReadLine(const std::string& prompt, std::string* line) override {
    prompt_ = prompt;
    interrupted_ = false;
    listed_ = false;
    // Bytes of a character left half read by the last line must not join this one.
    std::memset(&mb_, 0, sizeof mb_);
    int count = 0;
    const char* got = el_gets(el_, &count);
    // Looked at before the result, since libedit ends the dropped line as if Enter had been typed.
    if (interrupted_) {
      std::fputs("\n", out_);
      return Read::kInterrupted;
    }
    if (got == nullptr || count <= 0) {
      std::fputs("\n", out_);  // the next output starts on a line of its own
      return Read::kEnd;
    }
    line->assign(got, static_cast<size_t>(count));
    while (!line->empty() && (line->back() == '\n' || line->back() == '\r')) line->pop_back();
    if (line->find_first_not_of(" \t") != std::string::npos) Remember(*line);
    return Read::kLine;
  }

 private:
  static EditlineEditor* Self(EditLine* el) {
    void* self = nullptr;
    el_get(el, EL_CLIENTDATA, &self);
    return static_cast<EditlineEditor*>(self);
  }

  static char* Prompt(EditLine* el) { return Self(el)->prompt_.data(); }

  // Reads the terminal byte by byte into wide characters. A wait cut short
  // by Ctrl-C gives ^C, which is bound to drop the line; one cut short by a
  // resize redraws at the new width; one that lasts the idle time calls the
  // idle function and goes on. The byte is read without blocking: a Ctrl-C
  // that comes between the wait and the read empties the terminal's input,
  // and a blocking read would then wait for the next key with the Ctrl-C
  // already taken by its handler.
  static int GetChar(EditLine* el, wchar_t* c) {
    EditlineEditor& self = *Self(el);
    for (;;) {
      if (InterruptCatcher::Take()) {
        *c = 3;
        return 1;
      }
      const int ready = InterruptCatcher::WaitReadable(self.reader(), self.idle_ms());
      if (ready == 0) {
        self.Idle();
        continue;
      }
      if (ready < 0) {
        if (errno != EINTR) return -1;
        if (InterruptCatcher::TakeResize()) el_resize(el);
        continue;
      }
      unsigned char byte = 0;
      const ssize_t n = read(self.reader(), &byte, 1);
      if (n == 0) return 0;
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) continue;  // emptied meanwhile
        if (errno != EINTR) return -1;
        if (InterruptCatcher::TakeResize()) el_resize(el);
        continue;
      }
      const char b = static_cast<char>(byte);
      wchar_t wc = 0;
      const size_t r = std::mbrtowc(&wc, &b, 1, &self.mb_);
      if (r == static_cast<size_t>(-2)) continue;  // more bytes of the character to come
      if (r == static_cast<size_t>(-1)) {
        std::memset(&self.mb_, 0, sizeof self.mb_);
        wc = static_cast<wchar_t>(byte);  // not the locale's: taken as it is
      }
      if (wc != L'\t') self.listed_ = false;
      *c = wc;
      return 1;
    }
  }

  static unsigned char OnInterrupt(EditLine* el, int) {
    Self(el)->interrupted_ = true;
    return CC_NEWLINE;
  }

  static unsigned char OnTab(EditLine* el, int) {
    EditlineEditor& self = *Self(el);
    const LineInfo* li = el_line(el);
    const std::string before(li->buffer, static_cast<size_t>(li->cursor - li->buffer));
    const Completion c = self.complete_(before);
    if (c.candidates.empty()) return CC_REFRESH_BEEP;
    const std::string word = before.substr(c.start);
    std::string add;
    if (c.candidates.size() == 1) {
      // Candidates have to start with the word typed, as its length is cut off them. With "show
      // sta" and start 5, the candidate "status" adds "tus" and a space. One that ends in a slash
      // gets no space, so that typing can go on inside it.
      add = c.candidates[0].substr(word.size());
      if (c.candidates[0].empty() || c.candidates[0].back() != '/') add += ' ';
    } else {
      add = CommonPrefix(c.candidates).substr(word.size());
    }
    if (!add.empty()) {
      el_insertstr(el, add.c_str());
      self.listed_ = false;
      return CC_REFRESH;
    }
    if (!self.listed_) {  // the first Tab with nothing to add only beeps
      self.listed_ = true;
      return CC_REFRESH_BEEP;
    }
    self.List(c.candidates);
    // The list was written past libedit, which therefore has to draw the prompt and the line anew.
    return CC_REDISPLAY;
  }

  void List(const std::vector<std::string>& candidates) {
    size_t widest = 0;
    for (const std::string& s : candidates) widest = std::max(widest, s.size());
    // A widest name of 10 gives 78 / 12, so 6 in a row. One over 76 would give 0 without the max,
    // which the modulo below could not take.
    const size_t per_line = std::max<size_t>(1, kListWidth / (widest + 2));
    std::fputs("\n", out_);
    for (size_t i = 0; i < candidates.size(); ++i) {
      std::fprintf(out_, "%-*s", static_cast<int>(widest + 2), candidates[i].c_str());
      if ((i + 1) % per_line == 0 || i + 1 == candidates.size()) std::fputs("\n", out_);
    }
    std::fflush(out_);
  }

  void Remember(const std::string& line) {
    HistEvent ev;
    history(hist_, &ev, H_ENTER, line.c_str());
    std::string error;
    // The line stays in memory even when the file fails, and only the first failure is told.
    if (!file_.Append(line, &error) && !warned_) {
      warned_ = true;
      std::fprintf(err_, "memkite: %s\n", error.c_str());
    }
  }

  // The keys are read through a descriptor of the terminal of our own when
  // it can be opened, so that it can be read without blocking while the
  // descriptor shared with the parent keeps its flags.
  int reader() const { return own_reader_ >= 0 ? own_reader_ : fileno(in_); }

  std::FILE* in_;
  std::FILE* out_;
  std::FILE* err_;
  HistoryFile file_;
  Completer complete_;
  EditLine* el_ = nullptr;
  History* hist_ = nullptr;
  std::string prompt_;
  std::mbstate_t mb_{};
  bool interrupted_ = false;
  bool listed_ = false;
  bool warned_ = false;
  int own_reader_ = -1;
};

}  // namespace

std::unique_ptr<LineEditor> OpenTerminalEditor(std::FILE* in, std::FILE* out, std::FILE* err,
                                               const std::string& history, Completer complete) {
  return std::make_unique<EditlineEditor>(in, out, err, history, std::move(complete));
}

}  // namespace memkite
