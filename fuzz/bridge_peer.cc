// SPDX-License-Identifier: MIT
#include "bridge_peer.h"

#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>

#include "link/link.h"
#include "platform/bridge/bridge.h"
#include "platform/bridge/gdb_console.h"
#include "platform/bridge/gdb_packet.h"
#include "platform/bridge/pcsxr_console.h"
#include "platform/bridge/tcp_stream.h"
#include "platform/clock.h"
#include "platform/exit.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "view/link_messages.h"

namespace bridge_fuzz {
namespace {

using namespace memkite;

constexpr uint64_t kSlice = TcpStream::kHookIntervalMicros;
// The most requests one byte on the link can set off (a closing byte's
// flush: a fetch and a store; a reset: a flush, the reset, a look at the
// state and a resume), with room to spare.
constexpr uint64_t kRequestsPerByte = 8;
constexpr uint64_t kReplyMicros = 5'000'000;
// Memory the program may hold, while it reads a reply, beyond what it held
// once the link was open: a reply of the largest kind (a 64 KiB block) and
// what this emulator keeps (a few such replies), with room to spare. A
// packet or a line without a bound passes it long before its deadline.
constexpr size_t kMemoryBound = 1536u << 10;
constexpr uint64_t kByteBudgetMicros = kRequestsPerByte * (kReplyMicros + 2 * kSlice) + 1'000'000;

[[noreturn]] void Fail(const char* what, unsigned long long a = 0, unsigned long long b = 0) {
  std::fprintf(stderr, "fuzz_bridge: %s (%llu, %llu)\n", what, a, b);
  std::abort();
}

std::string Hex(const std::string& bytes) {
  return GdbToHex(reinterpret_cast<const uint8_t*>(bytes.data()),
                  static_cast<uint32_t>(bytes.size()));
}

// A well-behaved emulator: reads what the program sends and keeps the
// answer to each request, in order, for the script to hand out.
class Emulator {
 public:
  explicit Emulator(Kind kind) : kind_(kind) {
    if (kind_ == Kind::kPcsxr) answers_.push_back("000 PCSXR Version 1.9.94 - Debug console\r\n");
  }

  void Take(const uint8_t* data, size_t size) {
    // What a sane server would hold of a client that never stops sending.
    if (in_.size() < (64u << 10)) in_.append(reinterpret_cast<const char*>(data), size);
    if (kind_ == Kind::kGdb) {
      ParseGdb();
    } else {
      ParsePcsxr();
    }
    Trim();
  }
  bool Pending() const { return !answers_.empty(); }
  // A client that asks and never reads: a sane server keeps the last few.
  void Trim() {
    while (answers_.size() > 4) answers_.pop_front();
  }
  std::string Answer() {
    if (answers_.empty()) return "";
    std::string a = std::move(answers_.front());
    answers_.pop_front();
    last_ = a;
    return a;
  }

 private:
  void ParseGdb() {
    for (;;) {
      if (in_.empty()) return;
      char c = in_[0];
      if (c == '\x03') {
        in_.erase(0, 1);
        running_ = false;
        answers_.push_back(GdbFrame("T02thread:01;"));
        continue;
      }
      if (c == '-') {  // our last answer refused: it goes again
        in_.erase(0, 1);
        if (!last_.empty()) answers_.push_back(last_);
        continue;
      }
      if (c != '$') {
        in_.erase(0, 1);
        continue;
      }
      size_t hash = in_.find('#');
      if (hash == std::string::npos || in_.size() < hash + 3) return;
      std::string payload = in_.substr(1, hash - 1);
      in_.erase(0, hash + 3);
      if (payload == "c") {
        running_ = true;
        answers_.push_back("+");
      } else {
        answers_.push_back("+" + GdbFrame(Gdb(payload)));
      }
    }
  }

  std::string Gdb(const std::string& p) {
    if (p == "?") return running_ ? "S00" : "S05";
    if (p == "g") {
      std::string regs(73 * 8, '0');
      regs.replace(37 * 8, 8, "00000180");  // pc 0x80010000, little-endian
      return regs;
    }
    unsigned addr = 0, len = 0;
    if (!p.empty() && p[0] == 'm' && std::sscanf(p.c_str(), "m%x,%x", &addr, &len) == 2) {
      std::string bytes;
      for (unsigned i = 0; i < len && i < 4096; ++i)
        bytes += static_cast<char>((addr + i) * 7u >> 3);
      return Hex(bytes);
    }
    if (!p.empty() && p[0] == 'M') return "OK";
    return "";
  }

  void ParsePcsxr() {
    for (;;) {
      size_t eol = in_.find("\r\n");
      if (eol == std::string::npos) return;
      std::string line = in_.substr(0, eol);
      std::string code = line.substr(0, 3);
      unsigned size = 0, addr = 0;
      bool range = std::sscanf(line.c_str(), "%*3s %8x@%8x", &size, &addr) == 2;
      size_t take = eol + 2;
      if (code == "140" && range) {
        if (in_.size() < take + size) return;
        take += size;
      }
      in_.erase(0, take);
      char text[64];
      std::snprintf(text, sizeof text, "%08X@%08X", size, addr);
      if (code == "103") {
        answers_.push_back(running_ ? "203 0\r\n" : "203 1\r\n");
      } else if (code == "110") {
        answers_.push_back("210 PC=80010000\r\n");
      } else if (code == "130" && range && size <= (1u << 20)) {
        std::string data(size, '\0');
        for (unsigned i = 0; i < size; ++i) data[i] = static_cast<char>((addr + i) * 7u >> 3);
        answers_.push_back(std::string("230 ") + text + "\r\n" + data);
      } else if (code == "140") {
        answers_.push_back(std::string("240 ") + text + "\r\n");
      } else if (code == "390") {
        running_ = false;
        answers_.push_back("490 Paused\r\n");
      } else if (code == "391") {
        running_ = true;
        answers_.push_back("491 Resumed\r\n");
      } else if (code == "399") {
        answers_.push_back("499 Resetting\r\n");
      } else {
        answers_.push_back("500 Unknown command\r\n");
      }
    }
  }

  Kind kind_;
  std::string in_;
  std::deque<std::string> answers_;
  std::string last_;
  bool running_ = false;
};

// FUZZ_BRIDGE_TRACE=1: what each byte on the link cost, and how the run
// ended, on standard error (for replaying a finding).
bool Tracing() {
  static const bool on = std::getenv("FUZZ_BRIDGE_TRACE") != nullptr;
  return on;
}

// What the hook and the peer share, for the checks.
struct Watch {
  bool checking = false;    // the program's waits are checked (not at open or close)
  uint64_t hook_runs = 0;
  uint64_t last_waited = 0;  // what the hook was last told
  size_t baseline = 0;       // memory held once the link was open
  Keyboard* keyboard = nullptr;
};

// The emulator's end of the connection, playing the script.
class Peer : public Connection {
 public:
  Peer(Kind kind, FakeClock& clock, const uint8_t* script, size_t size, int end_mode,
       Watch& watch)
      : emulator_(kind),
        kind_(kind),
        clock_(clock),
        script_(script),
        size_(size),
        end_mode_(end_mode),
        watch_(watch) {}

  long Send(const uint8_t* data, size_t size) override {
    if (hung_up_) return -1;
    emulator_.Take(data, size);
    return static_cast<long>(size);
  }

  long Receive(uint8_t* out, size_t cap) override {
    if (clock_.NowMicros() < ready_at_) return 0;
    while (Empty()) {
      if (hung_up_) return -1;
      if (pos_ < size_) {
        Step();
        if (clock_.NowMicros() < ready_at_) return 0;
        continue;
      }
      if (end_mode_ == 0) return 0;
      if (end_mode_ == 1) {
        hung_up_ = true;
        continue;
      }
      if (!emulator_.Pending()) return 0;
      Queue(emulator_.Answer());
    }
    size_t n = std::min(cap, queue_.size() - sent_);
    std::memcpy(out, queue_.data() + sent_, n);
    sent_ += n;
    size_t run = static_cast<size_t>(std::min<uint64_t>(cap - n, run_left_));
    std::memset(out + n, run_byte_, run);
    run_left_ -= run;
    n += run;
    // Bytes take time to come: 2 microseconds each (a babbling server meets
    // its deadline within 2.5 MB).
    clock_.Advance(1 + 2 * uint64_t{n});
    if (watch_.checking) {
      size_t held = __sanitizer_get_current_allocated_bytes();
      if (held > watch_.baseline + kMemoryBound)
        Fail("memory grew past its bound", held, watch_.baseline);
    }
    return static_cast<long>(n);
  }

  void Wait(bool, uint64_t micros) override {
    if (watch_.checking) {
      if (micros > kSlice) Fail("a wait longer than the hook's interval", micros, kSlice);
      if (watch_.hook_runs == hook_runs_at_wait_) Fail("a wait without the hook before it");
      if (watch_.keyboard->waiting() > 0 && watch_.last_waited >= kSlowRequestMicros)
        Fail("ESC left waiting in a slow request", watch_.last_waited);
      hook_runs_at_wait_ = watch_.hook_runs;
    }
    uint64_t now = clock_.NowMicros();
    uint64_t step = micros;
    if (ready_at_ > now) step = std::min(step, ready_at_ - now);
    clock_.Advance(step == 0 ? 1 : step);
  }

  std::string error() const override { return "closed by the peer"; }

 private:
  bool Empty() const { return sent_ == queue_.size() && run_left_ == 0; }
  void Queue(std::string bytes) {
    queue_ = std::move(bytes);
    sent_ = 0;
  }
  uint8_t Next() { return pos_ < size_ ? script_[pos_++] : 0; }

  void Step() {
    switch (Next() % 8) {
      case 0: {
        size_t n = size_t{Next()} + 1;
        n = std::min(n, size_ - pos_);
        Queue(std::string(reinterpret_cast<const char*>(script_ + pos_), n));
        pos_ += n;
        break;
      }
      case 1:
        ready_at_ = clock_.NowMicros() + uint64_t{Next()} * 25'000;
        break;
      case 2: {
        run_byte_ = Next();
        uint64_t count = uint64_t{Next()} << 8 | Next();
        run_left_ = count * 16;
        break;
      }
      case 3:
        Queue(emulator_.Answer());
        break;
      case 4: {
        std::string all;
        while (emulator_.Pending()) all += emulator_.Answer();
        Queue(std::move(all));
        break;
      }
      case 5:
        Queue(kind_ == Kind::kGdb ? "+" : "050 Notice\r\n");
        break;
      case 6:
        hung_up_ = true;
        break;
      case 7: {
        std::string a = emulator_.Answer();
        uint8_t at = Next();
        if (!a.empty()) a[at % a.size()] = static_cast<char>(a[at % a.size()] ^ 0x5A);
        Queue(std::move(a));
        break;
      }
    }
  }

  Emulator emulator_;
  Kind kind_;
  FakeClock& clock_;
  const uint8_t* script_;
  size_t size_;
  size_t pos_ = 0;
  int end_mode_;
  Watch& watch_;
  std::string queue_;
  size_t sent_ = 0;
  uint64_t run_left_ = 0;
  uint8_t run_byte_ = 0;
  uint64_t ready_at_ = 0;
  bool hung_up_ = false;
  uint64_t hook_runs_at_wait_ = ~uint64_t{0};
};

// The bridge as the link sees it, with the fake time each byte costs checked.
class TimedPort : public Port {
 public:
  TimedPort(Port& inner, Clock& clock) : inner_(inner), clock_(clock) {}
  void Out(uint16_t addr, uint8_t value) override {
    uint64_t t0 = clock_.NowMicros();
    inner_.Out(addr, value);
    uint64_t spent = clock_.NowMicros() - t0;
    if (Tracing() && spent > 0)
      std::fprintf(stderr, "out %02x: %llu us\n", value, static_cast<unsigned long long>(spent));
    if (spent > kByteBudgetMicros) Fail("one byte on the link took too long", spent, value);
  }
  uint8_t In(uint16_t addr) override { return inner_.In(addr); }

 private:
  Port& inner_;
  Clock& clock_;
};

void Program(Link& link, uint8_t bits) {
  uchar page[512] = {};
  GetStatus(link);
  for (int round = 0; round < 2; ++round) {
    if (bits & 0x01) GetStatus(link);
    if (bits & 0x02) GetRamArea(link, static_cast<int32_t>(0x80100000u), 320, page);
    if (bits & 0x04) SendRamArea(link, static_cast<int32_t>(0x80100010u), 16, page);
    if (bits & 0x08) {
      for (uint32_t a = 0x801FFFFEu; a < 0x80200002u; ++a) GetByte(link, static_cast<int32_t>(a));
    }
    if (bits & 0x10) ResumePSX(link);
    if (bits & 0x20) ResetPSX(link);
    if (bits & 0x40) GetRamArea(link, static_cast<int32_t>(0xA01FFF00u), 320, page);
  }
}

}  // namespace

void Run(Kind kind, const uint8_t* data, size_t size) {
  if (size < 3) return;
  FakeClock clock;
  Watch watch;
  ScriptedKeyboard keyboard;
  watch.keyboard = &keyboard;
  auto peer = std::make_unique<Peer>(kind, clock, data + 3, size - 3, data[2] & 3, watch);
  std::string error;
  std::unique_ptr<RemoteConsole> console;
  if (kind == Kind::kGdb) {
    console = GdbConsole::Open(std::move(peer), "fuzz", &error, &clock);
  } else {
    console = PcsxrConsole::Open(std::move(peer), "fuzz", &error, &clock);
  }
  // Opening has one deadline of its own.
  if (clock.NowMicros() > 2 * kByteBudgetMicros) Fail("opening took too long", clock.NowMicros());
  if (!console) {
    if (Tracing()) std::fprintf(stderr, "not opened: %s\n", error.c_str());
    return;
  }

  BridgeLink bridge(std::move(console));
  TimedPort timed(bridge, clock);
  Screen screen;
  keyboard.FeedAfterPolls(1 + 251 * uint64_t{data[0]}, "\x1b");
  Link link(timed);
  ScreenLinkObserver messages(screen, keyboard);
  link.SetObserver(&messages);
  link.SetResume((data[1] & 0x80) ? 0 : 1);
  // The hook the program sets (main.cc).
  bridge.SetWaitHook([&](uint64_t waited_micros) {
    ++watch.hook_runs;
    watch.last_waited = waited_micros;
    if (waited_micros >= kSlowRequestMicros) {
      messages.CheckForEscape();
    } else {
      keyboard.KeyWaiting();
    }
  });
  watch.baseline = __sanitizer_get_current_allocated_bytes();
  watch.checking = true;
  try {
    Program(link, data[1]);
  } catch (const ExitRequest& e) {
    if (e.status != 255) Fail("the run ended with a status other than ESC's", e.status);
  }
  watch.checking = false;
  bridge.SetWaitHook(nullptr);
  if (Tracing()) {
    std::fprintf(stderr, "ended at %llu us, %s: %s\n",
                 static_cast<unsigned long long>(clock.NowMicros()),
                 bridge.console().lost() ? "lost" : "not lost",
                 bridge.console().last_error().c_str());
  }
}

}  // namespace bridge_fuzz
