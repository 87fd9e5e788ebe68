// Key streams into the whole program: the App over the simulated console,
// with an in-memory screen and a keyboard that types the input.
//
// Input: the first byte sets the start (bit 0: continuous diff, bit 1:
// frozen, bits 2-3: busy polls per exchange, bit 4: the demo runs, bit 5: a
// wrong answer at the exchange the second byte names, times 7, bit 6: the
// program's own App::Run, looked at only at the end, instead of the main
// loop below with its look at every pass). The rest are
// key bytes, typed one at a time whenever the program looks for a key and
// none is waiting. FF n holds the next key back for n + 1 looks, so a long
// search walk can run before a key stops it; FE n types the next n % 64
// bytes at once; FF FF and FE FE type the byte itself. When the input is
// used up, ESC is typed until the program ends.
//
// Checks, besides no crash and no sanitizer finding:
//  - bytes 320 to 511 of buffer and buffer2 keep their canary;
//  - at every return to the main loop and at the end, the simulated console
//    is outside any command, and every byte the program wrote to the card
//    forms whole, well-formed commands (unless ESC in a link wait aborted
//    the run, with status 255);
//  - every write command is a whole page of buffer2 at adr;
//  - the program ends once ESC is typed: ESC backs out of every dialog.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/app.h"
#include "input/keys.h"
#include "link/link.h"
#include "link_checker.h"
#include "platform/clock.h"
#include "platform/exit.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/sim/simulator.h"
#include "platform/trace_port.h"

namespace {

using namespace memkite;

constexpr uint16_t kPort = 0x0310;
// Port accesses allowed per input: a page read is about a thousand, so this
// lets an input run a few hundred commands and stops a walk or a continuous
// diff that the keys never end.
constexpr uint64_t kAccessBudget = 400000;
// ESCs typed after the input; three back out of the deepest place.
constexpr int kClosingEscapes = 8;
constexpr uint8_t kCanary = 0xA5;
// Control bytes of the key stream (see the top of this file).
constexpr uint8_t kHold = 0xFF, kBurst = 0xFE;

[[noreturn]] void Fail(const char* what, const char* detail = "") {
  std::fprintf(stderr, "fuzz_keys: %s %s\n", what, detail);
  std::abort();
}

// Thrown when an input has used its port accesses: ends the run.
struct BudgetSpent {};
// Ends a run through App::Run.
struct Finished {};

// Counts the accesses and checks that only the card's registers are touched.
class BudgetPort : public Port {
 public:
  explicit BudgetPort(Port& inner) : inner_(inner) {}
  void Out(uint16_t addr, uint8_t value) override {
    Count();
    if (addr != kPort) Fail("write to a port other than the data register");
    inner_.Out(addr, value);
  }
  uint8_t In(uint16_t addr) override {
    Count();
    if (addr != kPort && addr != kPort + 2) Fail("read of a port other than the card's");
    return inner_.In(addr);
  }

 private:
  void Count() {
    if (++accesses_ > kAccessBudget) throw BudgetSpent{};
  }
  Port& inner_;
  uint64_t accesses_ = 0;
};

// Types the input, one key byte whenever the program looks and none is
// waiting; then ESC.
class FuzzKeyboard : public Keyboard {
 public:
  FuzzKeyboard(const uint8_t* keys, size_t size) : keys_(keys), size_(size) {}
  int escapes_typed() const { return escapes_; }

 protected:
  void Pump() override {
    if (waiting() > 0) return;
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

 private:
  // Types the next key, or takes the next hold. False when nothing is left,
  // the closing ESCs included.
  bool TypeNext() {
    if (pos_ < size_) {
      const uint8_t b = keys_[pos_++];
      if ((b != kHold && b != kBurst) || pos_ >= size_) {
        PushKey(b);
        return true;
      }
      const uint8_t n = keys_[pos_++];
      if (n == b) {
        PushKey(b);  // FF FF, FE FE: the byte itself
      } else if (b == kHold) {
        hold_ = n + 1u;
      } else {
        // Several keys at once, as from a fast typist or a paste: the queue
        // and the link's look for ESC among waiting keys get work.
        for (size_t k = 0; k < (n & 0x3Fu) && pos_ < size_; ++k) PushKey(keys_[pos_++]);
      }
      return true;
    }
    if (escapes_ == kClosingEscapes) return false;
    ++escapes_;
    PushKey(key::kEsc);
    return true;
  }

  const uint8_t* keys_;
  size_t size_;
  size_t pos_ = 0;
  unsigned hold_ = 0;
  int escapes_ = 0;
};

// The simulated console, made once: a new one for every input would cost
// more than the run (2 MiB of RAM to map and lay out). Before each input it is
// reset and its memory put back as it was after the first reset, so every
// input meets the same console, also when it is replayed alone.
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

class Run {
 public:
  Run(FreshConsole& fresh, const uint8_t* data, size_t size)
      : config_(size > 0 ? data[0] : 0),
        clock_(fresh.clock()),
        keyboard_(data + (size > 1 ? 2 : size), size > 1 ? size - 2 : 0),
        console_(fresh.Get((config_ & 0x10) != 0)),
        engine_(console_),
        card_(engine_, kPort),
        trace_(card_),
        budget_(trace_),
        link_(budget_, screen_, keyboard_, kPort) {
    card_.faults().busy_polls = (config_ >> 2) & 3;
    if ((config_ & 0x20) != 0 && size > 1) card_.faults().wrong_answer_at = data[1] * 7;
    trace_.SetRecording(true);
  }

  void Go() {
    Options options;
    options.cont = config_ & 1;
    options.resume = (config_ & 2) ? 0 : 1;
    App app(link_, options);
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
      Check(app);
      // The main loop as App::MainLoop runs it, with a look at the state at
      // every return to it.
      while (app.running != 0) {
        app.ch = GetKey(keyboard_);
        app.Pass(app.ch);
        Check(app);
        clock_.Advance(16667);  // a frame of the demo between passes
        if (app.running != 0 && app.ch == 0 && app.cont == 0) keyboard_.WaitForKey();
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
    if (!aborted) Check(app, /*writes_at_adr=*/(config_ & 0x40) == 0);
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

  // With writes_at_adr, every write since the last look must be the page at
  // the current adr with buffer2's bytes (true at every return to the main
  // loop, since a pass that writes moves nothing afterwards).
  void Check(const App& app, bool writes_at_adr = true) {
    CheckCanary(app);
    for (const TraceEntry& e : trace_.entries()) {
      if (e.out && !checker_.Take(e.value)) Fail("malformed link traffic:", checker_.error().c_str());
    }
    trace_.Clear();
    if (checker_.InsideCommand()) Fail("the program left a command unfinished");
    if (engine_.InsideCommand()) Fail("the simulated console is left inside a command");
    if (checker_.commands() != engine_.commands_completed())
      Fail("the console completed a different number of commands than the program sent");
    for (const fuzz::WriteCommand& w : checker_.TakeWrites()) {
      if (w.length != kPageSize) Fail("a write that is not a whole page");
      if (!writes_at_adr) continue;
      if (w.address != static_cast<uint32_t>(app.adr)) Fail("a write at an address other than adr");
      if (std::memcmp(w.data.data(), app.buffer2, kPageSize) != 0)
        Fail("a write whose data are not buffer2");
      if (app.cont != 0) Fail("a write while continuous diff is on");
    }
  }

  uint8_t config_;
  FakeClock& clock_;
  Screen screen_;
  FuzzKeyboard keyboard_;
  SimConsole& console_;
  ProtocolEngine engine_;
  SimCard card_;
  TracePort trace_;
  BudgetPort budget_;
  Link link_;
  fuzz::LinkChecker checker_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FreshConsole* fresh = new FreshConsole;  // lives to the end of the process
  Run run(*fresh, data, size);
  run.Go();
  return 0;
}
