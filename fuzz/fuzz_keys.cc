// SPDX-License-Identifier: MIT
// Key streams into the whole program: the App over the simulated console,
// with an in-memory screen, a keyboard that types the input and a fake clock
// (a paced refresh's deadline passes in no time).
//
// Input: the first byte sets the start (bit 0: continuous diff, bit 1:
// frozen, bits 2-3: the card's busy polls per exchange, 0, 1, 40000 (past
// the timeout count) or 3, bit 4: the demo runs, bit 5: a wrong answer at
// the exchange the second byte names, times 7, bit 6: the program's own
// App::Run, looked at only at the end, instead of the main loop below with
// its look at every pass, bit 7: the card never gets ready). The rest are key
// bytes, typed one at a time whenever the program looks for a key and none is
// waiting. Control pairs:
//   FF n  holds the next key back for n + 1 looks (or deadlines of a timed
//         wait), so a long search walk or a long link wait runs first;
//   FE n  types the next n % 64 bytes at once (a fast typist, a paste);
//   FD n  types the next byte (n + 1) * 4 times at once, then the byte after
//         it: the key queue fills, and that last byte meets a full queue;
//   FC n  the card changes now: busy level n & 3 (as above), never ready
//         when n & 4; the next key follows in the same look;
//   FF FF, FE FE, FD FD, FC FC type the byte itself.
// In a long wait for the card, keys also arrive every kPollsPerArrival busy
// polls, whether the program looks or not. When the input is used up, ESC is
// typed until the program ends.
//
// Checks, besides no crash and no sanitizer finding:
//  - bytes 320 to 511 of buffer and buffer2 keep their canary;
//  - at every return to the main loop and at the end, the simulated console
//    is outside any command, and every byte the program wrote to the card
//    forms whole, well-formed commands (unless ESC in a link wait aborted
//    the run, with status 255, or the port accesses ran out);
//  - the commands of each pass are the ones its key asked for (kRules): a
//    write only after F3 with continuous diff off (then each edited run of
//    buffer2 at its place, or the whole page when nothing was edited), from
//    a dialog that writes (load, the watch list) or from a lock, a reset
//    only after F7, a status read only after F5, page reads only where the
//    key or the refresh reads (at adr), and a resume after them unless the
//    console is frozen;
//    with App::Run, at most as many resets and status reads as F7 and F5
//    keys were typed;
//  - ESC waiting while the card stays busy ends the run with status 255 (an
//    ESC is never ignored by a link wait past the polls a range read may
//    hold it for);
//  - a typed ESC is never dropped, even by a full key queue;
//  - the program ends once ESC is typed: ESC backs out of every dialog.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "input/keys.h"
#include "link/link.h"
#include "link_checker.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/exit.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/sim/simulator.h"
#include "platform/trace_port.h"
#include "view/link_messages.h"


namespace {

using namespace memkite;

constexpr uint16_t kPort = 0x0310;
// Port accesses allowed per input: a page read is about a thousand, so this
// lets an input run a few hundred commands and stops a walk, a continuous
// diff or a dead card that the keys never end.
constexpr uint64_t kAccessBudget = 400000;
// ESCs typed after the input; three back out of the deepest place, and
// the last four come with a q for the quit question.
constexpr int kClosingEscapes = 8;
constexpr uint8_t kCanary = 0xA5;
// Control bytes of the key stream (see the top of this file).
constexpr uint8_t kHold = 0xFF, kBurst = 0xFE, kFlood = 0xFD, kCard = 0xFC;
// Busy polls per exchange for each busy level.
constexpr int kBusyLevels[4] = {0, 1, 40000, 3};
// Busy polls after which a waiting ESC must have ended the wait: a range
// read holds ESC back for up to kPollCount polls of one wait.
constexpr uint64_t kEscapeAnsweredWithin = kPollCount + 2;
constexpr uint64_t kFrameMicros = 16667;
// In a long wait for the card a key arrives every so many busy polls, looked
// for by the program or not.
constexpr uint64_t kPollsPerArrival = 1024;
constexpr uint64_t kEscapeLookEvery = 64;
constexpr uint64_t kLongestWait = 3 * kPollCount + 10 * kPollsPerArrival;

// The scratch folder of the dialogs' files (below), removed on the way out.
std::string g_scratch_path;

[[noreturn]] void Fail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "fuzz_keys: %s %s\n", what, detail.c_str());
  if (!g_scratch_path.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(g_scratch_path, ec);
  }
  std::abort();
}

// Thrown when an input has used its port accesses: ends the run.
struct BudgetSpent {};
// Ends a run through App::Run.
struct Finished {};

// ---- The keyboard -----------------------------------------------------------

// Types the input, one key byte whenever the program looks and none is
// waiting; then ESC.
class FuzzKeyboard : public Keyboard {
 public:
  FuzzKeyboard(const uint8_t* keys, size_t size, FakeClock& clock, SimFaults& faults)
      : keys_(keys), size_(size), clock_(clock), faults_(faults) {}
  int escapes_typed() const { return escapes_; }
  // Upper bounds of the F5 and F7 keys typed (every byte that could be
  // their scan code counts).
  int typed_f5() const { return typed_[0]; }
  int typed_f7() const { return typed_[1]; }
  // Time passes while the program waits for the card: the next key comes
  // whether the program looks or not (a wait that never looks is no excuse).
  void Arrive() { Pump(); }
  // EscapeWaiting without typing anything meanwhile.
  bool EscapeInQueue() {
    quiet_ = true;
    const bool esc = EscapeWaiting();
    quiet_ = false;
    return esc;
  }
  Clock& clock() override { return clock_; }

 protected:
  void Pump() override {
    if (quiet_ || waiting() > 0) return;
    if (hold_ > 0) {
      --hold_;
      return;
    }
    TypeNext();
  }
  void Block() override {
    // The program waits: a held-back key comes now.
    while (waiting() == 0) {
      hold_ = 0;
      if (!TypeNext()) throw KeysExhausted{};
    }
  }
  void BlockUntil(uint64_t deadline_us) override {
    // A held-back key lets the deadline pass (a paced refresh runs);
    // otherwise the next key comes now.
    if (hold_ > 0) {
      --hold_;
      MoveTo(deadline_us);
      return;
    }
    if (!TypeNext()) throw KeysExhausted{};
  }

 private:
  void MoveTo(uint64_t t) {
    const uint64_t now = clock_.NowMicros();
    if (t > now) clock_.Advance(t - now);
  }

  void Type(uint8_t b) {
    // A name typed into the dump, load or watch dialogs is a plain file name
    // (no '/'), which the scratch folder below takes in.
    if (b == '/') b = '_';
    if (b == scan::kF5) ++typed_[0];
    if (b == scan::kF7) ++typed_[1];
    const size_t before = waiting();
    PushKey(b);
    // A byte right after the 0 of an extended key is its scan code, even
    // 1B: only an ESC typed as a key of its own must get into the queue.
    const bool scan_code = scan_next_;
    if (waiting() > before) scan_next_ = b == 0 && !scan_next_;
    if (b == key::kEsc && !scan_code && !EscapeInQueue()) {
      Fail("a typed ESC was lost: the key queue was full");
    }
  }

  // Types the next key, or takes the next hold. False when nothing is left,
  // the closing ESCs included.
  bool TypeNext() {
    while (pos_ < size_) {
      const uint8_t b = keys_[pos_++];
      const bool control = b == kHold || b == kBurst || b == kFlood || b == kCard;
      if (!control || pos_ >= size_) {
        Type(b);
        return true;
      }
      const uint8_t n = keys_[pos_++];
      if (n == b) {
        Type(b);  // the byte itself
        return true;
      }
      switch (b) {
        case kHold:
          hold_ = n + 1u;
          return true;
        case kBurst:
          // Several keys at once, as from a fast typist or a paste: the queue
          // and the link's look for ESC among waiting keys get work.
          for (size_t k = 0; k < (n & 0x3Fu) && pos_ < size_; ++k) Type(keys_[pos_++]);
          return true;
        case kFlood:
          // A paste into a dead link: the queue fills, and the byte after
          // the flood meets a full queue.
          if (pos_ < size_) {
            const uint8_t key = keys_[pos_++];
            for (unsigned k = 0; k < (n + 1u) * 4; ++k) Type(key);
            if (pos_ < size_) Type(keys_[pos_++]);
          }
          return true;
        default:
          // The card changes (it stops answering, slows down, recovers) and
          // the next key follows.
          faults_.busy_polls = kBusyLevels[n & 3];
          faults_.never_ready = (n & 4) != 0;
          continue;
      }
    }
    if (escapes_ == kClosingEscapes) return false;
    ++escapes_;
    Type(static_cast<uint8_t>(key::kEsc));
    // The later ones as a user leaving answers the quit question (unsaved
    // watch entries, locks or cheats on): q, quit anyway. Nothing else takes q.
    if (escapes_ > kClosingEscapes / 2) Type('q');
    return true;
  }

  const uint8_t* keys_;
  size_t size_;
  FakeClock& clock_;
  SimFaults& faults_;
  size_t pos_ = 0;
  unsigned hold_ = 0;
  int escapes_ = 0;
  int typed_[2] = {};
  bool quiet_ = false;
  bool scan_next_ = false;  // the next byte pushed completes an extended key
};

// ---- The port ---------------------------------------------------------------

// Counts the accesses, checks that only the card's registers are touched, and
// watches every wait: an ESC left waiting while the card stays busy means a
// link wait ignores it.
class WatchedPort : public Port {
 public:
  WatchedPort(Port& inner, FuzzKeyboard& keyboard) : inner_(inner), keyboard_(keyboard) {}
  void Out(uint16_t addr, uint8_t value) override {
    Count();
    if (addr != kPort) Fail("write to a port other than the data register");
    busy_polls_ = 0;
    inner_.Out(addr, value);
  }
  uint8_t In(uint16_t addr) override {
    Count();
    if (addr != kPort && addr != kPort + 2) Fail("read of a port other than the card's");
    const uint8_t v = inner_.In(addr);
    if (addr == kPort + 2) {
      if ((v & 1) == 0) {
        busy_polls_ = 0;
      } else {
        ++busy_polls_;
        if (busy_polls_ % kPollsPerArrival == 0) keyboard_.Arrive();
        // Looked at now and then only: a full queue makes each look cost.
        if (busy_polls_ > kEscapeAnsweredWithin && busy_polls_ % kEscapeLookEvery == 0 &&
            keyboard_.EscapeInQueue()) {
          Fail("ESC waits unanswered while the card stays busy; polls:",
               std::to_string(busy_polls_));
        }
        // A wait this long has shown all it can (timeout messages, keys
        // arriving, ESC answered or not): end the run.
        if (busy_polls_ > kLongestWait) throw BudgetSpent{};
      }
    }
    return v;
  }

 private:
  void Count() {
    if (++accesses_ > kAccessBudget) throw BudgetSpent{};
  }
  Port& inner_;
  FuzzKeyboard& keyboard_;
  uint64_t accesses_ = 0;
  uint64_t busy_polls_ = 0;
};

// ---- What each key asks of the console ---------------------------------------

enum class Reads : uint8_t {
  kNone,    // no read of its own (the refresh may still read)
  kPage,    // reads the page at adr
  kSearch,  // may read single bytes or pages anywhere, and the page at adr
  kAny,     // reads what it likes (a dump, the watch list's values)
};

enum class Writes : uint8_t {
  kNone,  // never writes
  kGrab,  // F3: with continuous diff off, the edited runs of the grab, or
          // the whole grab when nothing was edited; the resume after the last
  kAny,   // writes what the user asks for in its dialog (a load, a value
          // typed into the watch list)
};

// One main-loop key and the console commands it asks for. A key that the
// main loop binds but that has no row here (a later feature's) may read, but
// never write, reset or read the status: a feature that does adds its row.
struct KeyRule {
  KeyCode key;
  const char* name;
  Reads reads;
  Writes writes;
  bool reset;   // exactly one reset
  bool status;  // exactly one status read (F5, with a resume when it unfreezes)
};

constexpr KeyRule kRules[] = {
    {key::kEsc, "ESC", Reads::kNone, Writes::kNone, false, false},
    {key::kF1, "F1", Reads::kPage, Writes::kNone, false, false},
    {key::kF2, "F2", Reads::kPage, Writes::kNone, false, false},
    {key::kF3, "F3", Reads::kNone, Writes::kGrab, false, false},
    {key::kF4, "F4", Reads::kPage, Writes::kNone, false, false},
    {key::kF5, "F5", Reads::kNone, Writes::kNone, false, true},
    {key::kF6, "F6", Reads::kNone, Writes::kNone, false, false},
    {key::kF7, "F7", Reads::kNone, Writes::kNone, true, false},
    {key::kF8, "F8", Reads::kNone, Writes::kNone, false, false},
    {key::kF9, "F9", Reads::kSearch, Writes::kNone, false, false},
    {key::kF10, "F10", Reads::kSearch, Writes::kNone, false, false},
    {key::kUp, "Up", Reads::kPage, Writes::kNone, false, false},
    {key::kPgUp, "PgUp", Reads::kPage, Writes::kNone, false, false},
    {key::kLeft, "Left", Reads::kPage, Writes::kNone, false, false},
    {key::kRight, "Right", Reads::kPage, Writes::kNone, false, false},
    {key::kDown, "Down", Reads::kPage, Writes::kNone, false, false},
    {key::kPgDn, "PgDn", Reads::kPage, Writes::kNone, false, false},
    {'w', "w (watch list)", Reads::kAny, Writes::kAny, false, false},
    {'d', "d (dump)", Reads::kAny, Writes::kNone, false, false},
    {'l', "l (load)", Reads::kAny, Writes::kAny, false, false},
    // The code screen's own keys patch code and plant breakpoints.
    {'u', "u (code screen)", Reads::kAny, Writes::kAny, false, false},
    {'?', "? (help)", Reads::kNone, Writes::kNone, false, false},
};

const KeyRule* RuleFor(KeyCode k) {
  for (const KeyRule& r : kRules) {
    if (r.key == k) return &r;
  }
  return nullptr;
}

bool BoundByTheMainLoop(KeyCode k) {
  for (const App::Command& c : App::Commands()) {
    if (c.code == k) return true;
  }
  return false;
}

// The state around one pass, for the rules.
struct PassState {
  KeyCode key = 0;
  int cont_before = 0, cont_after = 0;
  int resume_before = 1, resume_after = 1;
  bool locks = false;  // locks held before or after: the lock job writes
  uint32_t adr = 0;    // after the pass
  uchar changed[kPageSize] = {};  // the edited bytes before the pass
};

std::string KeyName(KeyCode k) {
  if (const KeyRule* r = RuleFor(k)) return r->name;
  char buf[16];
  std::snprintf(buf, sizeof buf, "key %03x", k);
  return buf;
}

// ---- The console, made once ---------------------------------------------------

// A new console for every input would cost more than the run (2 MiB of RAM to
// map and lay out). Before each input it is reset and its memory put back as
// it was after the first reset, so every input meets the same console, also
// when it is replayed alone.
class FreshConsole {
 public:
  FreshConsole() : console_(clock_) {
    console_.Reset();
    std::memcpy(ram_, console_.ram(), sizeof ram_);
    std::memcpy(scratch_, console_.scratchpad(), sizeof scratch_);
  }
  SimConsole& Get(bool demo) {
    console_.SetDemo(true);
    console_.Reset();
    std::memcpy(console_.ram(), ram_, sizeof ram_);
    std::memcpy(console_.scratchpad(), scratch_, sizeof scratch_);
    console_.SetDemo(demo);
    return console_;
  }
  FakeClock& clock() { return clock_; }

 private:
  FakeClock clock_;
  SimConsole console_;
  uint8_t ram_[SimConsole::kRamSize];
  uint8_t scratch_[SimConsole::kScratchSize];
};

// ---- One run ------------------------------------------------------------------

class Run {
 public:
  Run(FreshConsole& fresh, const uint8_t* data, size_t size)
      : config_(size > 0 ? data[0] : 0),
        clock_(fresh.clock()),
        console_(fresh.Get((config_ & 0x10) != 0)),
        engine_(console_),
        card_(engine_, kPort),
        keyboard_(data + (size > 1 ? 2 : size), size > 1 ? size - 2 : 0, clock_, card_.faults()),
        trace_(card_),
        port_(trace_, keyboard_),
        link_(port_, kPort) {
    link_.SetObserver(&messages_);
    card_.faults().busy_polls = kBusyLevels[(config_ >> 2) & 3];
    card_.faults().never_ready = (config_ & 0x80) != 0;
    if ((config_ & 0x20) != 0 && size > 1) card_.faults().wrong_answer_at = data[1] * 7;
    trace_.SetRecording(true);
  }

  void Go() {
    Options options;
    options.cont = config_ & 1;
    options.resume = (config_ & 2) ? 0 : 1;
    App app(link_, screen_, keyboard_, options);
    std::memset(app.buffer + kPageSize, kCanary, kBufferSize - kPageSize);
    std::memset(app.buffer2 + kPageSize, kCanary, kBufferSize - kPageSize);
    bool aborted = false;
    const char* how = "ended";
    try {
      if ((config_ & 0x40) != 0) {
        // The program's own main loop, looked at only at the end.
        app.Run();
        throw Finished{};
      }
      app.Start();
      CheckStart(app);
      // The main loop as App::MainLoop runs it, with a look at the state at
      // every return to it.
      while (app.running != 0) {
        PassState pass;
        pass.cont_before = app.cont;
        pass.resume_before = link_.resume();
        pass.locks = app.watch.list.LockedCount() > 0;
        std::memcpy(pass.changed, app.changed, kPageSize);
        app.ch = GetKey(keyboard_);
        app.Pass(app.ch);
        pass.key = app.ch;
        pass.cont_after = app.cont;
        pass.resume_after = link_.resume();
        pass.locks = pass.locks || app.watch.list.LockedCount() > 0;
        pass.adr = static_cast<uint32_t>(app.adr);
        CheckPass(app, pass);
        clock_.Advance(kFrameMicros);  // a frame of the demo between passes
        if (app.running != 0 && app.ch == 0) app.WaitForWork();
      }
      app.Shutdown();
    } catch (const ExitRequest& e) {
      if (e.status != 255) Fail("ended with a status other than 255 from a link wait");
      aborted = true;
      how = "aborted by ESC in a link wait";
    } catch (const BudgetSpent&) {
      aborted = true;
      how = "stopped: port accesses used up";
    } catch (const Finished&) {
    } catch (const KeysExhausted&) {
      Dump(app, "waiting for keys");
      Fail("the program still waits for keys after ESC was typed again and again");
    }
    CheckCanary(app);
    if (!aborted) {
      const std::vector<fuzz::SentCommand> cmds = TakeCommands();
      if ((config_ & 0x40) != 0) {
        CheckWholeRun(cmds);
      } else {
        // After the loop only the shutdown ran: it talks to no console.
        if (!cmds.empty()) Fail("the shutdown sent a command");
      }
    }
    if (std::getenv("FUZZ_KEYS_DUMP") != nullptr) Dump(app, how);
  }

 private:
  // For replaying one input by hand: the screen and how the run ended.
  void Dump(const App& app, const char* how) {
    for (int y = 1; y <= kScreenRows; ++y) {
      std::string row = screen_.RowText(y);
      for (char& c : row)
        if (static_cast<uint8_t>(c) < 0x20 || static_cast<uint8_t>(c) > 0x7E) c = '.';
      std::fprintf(stderr, "%2d|%s|\n", y, row.c_str());
    }
    std::fprintf(stderr, "adr %08x, %llu commands, %s, ESCs typed after the input: %d\n",
                 static_cast<uint32_t>(app.adr),
                 static_cast<unsigned long long>(checker_.commands()),
                 how, keyboard_.escapes_typed());
  }

  void CheckCanary(const App& app) {
    for (int i = kPageSize; i < kBufferSize; ++i) {
      if (app.buffer[i] != kCanary) Fail("buffer written beyond byte 319");
      if (app.buffer2[i] != kCanary) Fail("buffer2 written beyond byte 319");
    }
  }

  // Every byte written since the last look, through the checker; the
  // commands they completed. The program and the console must both be
  // outside any command.
  std::vector<fuzz::SentCommand> TakeCommands() {
    for (const TraceEntry& e : trace_.entries()) {
      if (e.out && !checker_.Take(e.value)) Fail("malformed link traffic:", checker_.error());
    }
    trace_.Clear();
    if (checker_.InsideCommand()) Fail("the program left a command unfinished");
    if (engine_.InsideCommand()) Fail("the simulated console is left inside a command");
    if (checker_.commands() != engine_.commands_completed())
      Fail("the console completed a different number of commands than the program sent");
    return checker_.TakeCommands();
  }

  // The start: one status read, then the first page at adr, resumed unless
  // frozen from the start.
  void CheckStart(const App& app) {
    CheckCanary(app);
    const std::vector<fuzz::SentCommand> cmds = TakeCommands();
    const int resumes = link_.resume();
    const bool ok = cmds.size() == static_cast<size_t>(2 + resumes) && cmds[0].code == kCmdStatus &&
                    cmds[1].code == kCmdRead && cmds[1].length == kPageSize &&
                    cmds[1].address == static_cast<uint32_t>(app.adr) &&
                    (resumes == 0 || cmds[2].code == kCmdResume);
    if (!ok) Fail("the start is not a status read and the first page", Describe(cmds));
  }

  static std::string Describe(const std::vector<fuzz::SentCommand>& cmds) {
    std::string s = "(commands:";
    for (const fuzz::SentCommand& c : cmds) {
      char buf[40];
      std::snprintf(buf, sizeof buf, " %02x@%08x+%u", c.code, c.address, c.length);
      s += buf;
    }
    return s + ")";
  }

  // The commands of one pass against what its key asked for.
  void CheckPass(const App& app, const PassState& p) {
    CheckCanary(app);
    const std::vector<fuzz::SentCommand> cmds = TakeCommands();
    const KeyRule* rule = RuleFor(p.key);
    const bool other_command = rule == nullptr && BoundByTheMainLoop(p.key);
    const Reads reads = rule != nullptr ? rule->reads : other_command ? Reads::kAny : Reads::kNone;
    const Writes writes_asked = rule != nullptr ? rule->writes : Writes::kNone;
    const std::string context = " after " + KeyName(p.key) + " " + Describe(cmds);
    std::vector<const fuzz::SentCommand*> writes;
    int resets = 0, statuses = 0, resumes = 0, page_reads = 0, other_reads = 0;
    for (const fuzz::SentCommand& c : cmds) {
      switch (c.code) {
        case kCmdWrite: writes.push_back(&c); break;
        case kCmdReset: ++resets; break;
        case kCmdStatus: ++statuses; break;
        case kCmdResume: ++resumes; break;
        case kCmdRead:
          if (c.length == kPageSize && c.address == p.adr) {
            ++page_reads;
          } else {
            ++other_reads;
          }
          break;
        default: Fail("an unknown command", context);
      }
    }
    const bool refresh = p.cont_after == 1;
    if (resets != (rule != nullptr && rule->reset ? 1 : 0)) {
      Fail(resets > 0 ? "a reset the keys did not ask for" : "F7 did not reset", context);
    }
    if (statuses != (rule != nullptr && rule->status ? 1 : 0)) {
      Fail(statuses > 0 ? "a status read the keys did not ask for" : "F5 read no status", context);
    }
    // Locks write on their own; a dialog that writes writes what it likes.
    const bool free_writes = p.locks || writes_asked == Writes::kAny;
    if (writes_asked == Writes::kGrab && p.cont_before == 0) {
      CheckGrabWrites(app, p, writes, context);
    } else if (!writes.empty() && !free_writes) {
      Fail("a write the keys did not ask for", context);
    }
    if (other_reads > 0 && reads != Reads::kSearch && reads != Reads::kAny && !p.locks)
      Fail("a read other than the page at adr, outside a search", context);
    if (page_reads > 0 && reads == Reads::kNone && !refresh)
      Fail("a page read the keys did not ask for", context);
    if (page_reads == 0 && (reads == Reads::kPage || (refresh && p.key != 0)))
      Fail("no page read where the key or the refresh asked for one", context);
    if (free_writes || reads == Reads::kAny || reads == Reads::kSearch) {
      // Resumed as the tool sees fit; frozen, never.
      if (p.resume_before == 0 && p.resume_after == 0 && resumes > 0)
        Fail("a resume while frozen", context);
      return;
    }
    // A resume after every page read and after the last write unless
    // frozen; F5 that unfreezes resumes once more. Frozen, nothing lets the
    // console run.
    const int asked_resumes = p.resume_after * (page_reads + (writes.empty() ? 0 : 1)) +
                              (p.key == key::kF5 && p.resume_before == 0 ? 1 : 0);
    if (resumes != asked_resumes) {
      Fail(resumes > asked_resumes ? "a resume the keys did not ask for (frozen?)" : "a resume missing",
           context);
    }
  }

  // F3 with continuous diff off: each run of edited bytes once, from the
  // grab, at its place in the page; nothing edited: the whole grab.
  void CheckGrabWrites(const App& app, const PassState& p,
                       const std::vector<const fuzz::SentCommand*>& writes, const std::string& context) {
    std::vector<std::pair<int, int>> runs;  // start, length
    for (int k = 0; k < kPageSize;) {
      if (p.changed[k] == 0) {
        ++k;
        continue;
      }
      int end = k;
      while (end < kPageSize && p.changed[end] != 0) ++end;
      runs.push_back({k, end - k});
      k = end;
    }
    if (runs.empty()) runs.push_back({0, kPageSize});
    // The lock job may add writes of its own after F3's.
    if (writes.size() < runs.size() || (!p.locks && writes.size() != runs.size()))
      Fail("F3 with continuous diff off did not write what was edited", context);
    for (size_t i = 0; i < runs.size(); ++i) {
      const fuzz::SentCommand& w = *writes[i];
      const uint32_t at = p.adr + static_cast<uint32_t>(runs[i].first);
      if (w.address != at || w.length != static_cast<uint32_t>(runs[i].second))
        Fail("an F3 write at a place or of a length other than an edited run", context);
      if (std::memcmp(w.data.data(), app.buffer2 + runs[i].first, w.length) != 0)
        Fail("an F3 write whose data are not the grab's", context);
    }
  }

  // App::Run, looked at only at the end: no more resets and status reads
  // than the keys that ask for them were typed (writes come in runs, from
  // dialogs and from locks: only the per-pass rules can tell them apart).
  void CheckWholeRun(const std::vector<fuzz::SentCommand>& cmds) {
    int resets = 0, statuses = 0;
    for (const fuzz::SentCommand& c : cmds) {
      resets += c.code == kCmdReset;
      statuses += c.code == kCmdStatus;
    }
    if (resets > keyboard_.typed_f7()) Fail("more resets than F7 keys typed", Describe(cmds));
    if (statuses > 1 + keyboard_.typed_f5()) Fail("more status reads than F5 keys typed", Describe(cmds));
  }

  uint8_t config_;
  FakeClock& clock_;
  Screen screen_;
  SimConsole& console_;
  ProtocolEngine engine_;
  SimCard card_;
  FuzzKeyboard keyboard_;
  TracePort trace_;
  WatchedPort port_;
  Link link_;
  ScreenLinkObserver messages_{screen_, keyboard_};
  fuzz::LinkChecker checker_;
};

}  // namespace

namespace {

// The folder the dialogs' files go to: made at the start, emptied before each
// input (so every input meets the same files: none), removed at the end.
// While an input runs, every plain file name (no '/') that the program opens,
// renames or removes is taken inside it (the wrappers below: the target is
// linked with --wrap=fopen,rename,remove). The program's names are all
// plain: its defaults are, and no '/' is ever typed. libFuzzer's own files
// (./crash-..., corpus/...) have a '/' and stay where it puts them.
class ScratchFolder {
 public:
  static ScratchFolder& Get() {
    static ScratchFolder* folder = new ScratchFolder;  // lives to the end of the process
    return *folder;
  }
  void Enter() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(path_, ec)) std::filesystem::remove_all(e.path(), ec);
    active_ = true;
  }
  void Leave() { active_ = false; }
  // A plain file name inside the folder while an input runs; any other
  // path as it is.
  std::string Inside(const char* path) const {
    if (path == nullptr) return "";
    if (!active_ || std::strchr(path, '/') != nullptr) return path;
    return path_ + "/" + path;
  }

 private:
  ScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/fuzz_keys.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) Fail("cannot make a scratch folder");
    path_ = pattern;
    g_scratch_path = path_;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(Get().path_, ec);
    });
  }
  std::string path_;
  bool active_ = false;
};

}  // namespace

extern "C" {
std::FILE* __real_fopen(const char* path, const char* mode);
int __real_rename(const char* from, const char* to);
int __real_remove(const char* path);

std::FILE* __wrap_fopen(const char* path, const char* mode) {
  return __real_fopen(ScratchFolder::Get().Inside(path).c_str(), mode);
}
int __wrap_rename(const char* from, const char* to) {
  const ScratchFolder& f = ScratchFolder::Get();
  return __real_rename(f.Inside(from).c_str(), f.Inside(to).c_str());
}
int __wrap_remove(const char* path) { return __real_remove(ScratchFolder::Get().Inside(path).c_str()); }
}

namespace {

// The files the program opens, saves and removes through its file seam: a
// plain name inside the scratch folder, as the wraps below do for stdio.
class ScratchFileSystem : public FileSystemWrapper {
 public:
  int Open(const char* path, int flags, mode_t mode) override {
    return FileSystemWrapper::Open(In(path).c_str(), flags, mode);
  }
  int Lstat(const char* path, struct stat* st) override {
    return FileSystemWrapper::Lstat(In(path).c_str(), st);
  }
  int Rename(const char* from, const char* to) override {
    return FileSystemWrapper::Rename(In(from).c_str(), In(to).c_str());
  }
  int Link(const char* from, const char* to) override {
    return FileSystemWrapper::Link(In(from).c_str(), In(to).c_str());
  }
  int Unlink(const char* path) override { return FileSystemWrapper::Unlink(In(path).c_str()); }

 private:
  static std::string In(const char* path) { return ScratchFolder::Get().Inside(path); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FreshConsole* fresh = new FreshConsole;  // lives to the end of the process
  static ScratchFileSystem* files = new ScratchFileSystem;
  SetProgramFileSystem(files);
  ScratchFolder& scratch = ScratchFolder::Get();
  scratch.Enter();
  {
    Run run(*fresh, data, size);
    run.Go();
  }
  scratch.Leave();
  return 0;
}
