// SPDX-License-Identifier: MIT
// Fake emulator debug servers on loopback for the bridge tests: a pcsxr
// debug socket and a GDB stub, each serving one client at a time from a
// thread of its own, at 127.0.0.1 on a port the system picks.
#pragma once
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/bridge/tcp_stream.h"
#include "platform/clock.h"

namespace memkite::testing {

// A listening socket on 127.0.0.1 and a thread that serves each client in
// turn with Serve(fd) until Stop().
class FakeServer {
 public:
  FakeServer() {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    int one = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listen_fd_, 4);
    socklen_t len = sizeof a;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  virtual ~FakeServer() { Stop(); }
  void Start() {
    thread_ = std::thread([this] { Run(); });
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listen_fd_ >= 0) close(listen_fd_);
    listen_fd_ = -1;
  }
  uint16_t port() const { return port_; }
  std::string link(const std::string& kind) const {
    return kind + ":127.0.0.1:" + std::to_string(port_);
  }
  // Ends the client's connection (the emulator quits); returns once it is
  // closed.
  void Hangup() {
    int before = closed_;
    hangup_ = true;
    for (int i = 0; i < 200 && closed_ == before && fd_ >= 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

 protected:
  // Serves one client until it leaves, Hangup() or Stop().
  virtual void Serve() = 0;

  // Reads what the client sent into in_, waiting up to 20 ms. False once
  // the client is gone or the server is to stop.
  bool Pump() {
    if (stop_ || hangup_) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) return true;
    char buf[65536];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    in_.append(buf, static_cast<size_t>(n));
    return true;
  }
  void Send(const std::string& s) {
    if (fd_ >= 0) send(fd_, s.data(), s.size(), MSG_NOSIGNAL);
  }

  std::string in_;
  std::atomic<int> fd_{-1};
  std::mutex mu_;

 private:
  void Run() {
    while (!stop_) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      fd_ = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd_ < 0) continue;
      in_.clear();
      hangup_ = false;
      Serve();
      close(fd_);
      fd_ = -1;
      ++closed_;
    }
  }

  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> hangup_{false};
  std::atomic<int> closed_{0};
};

// Console RAM as a fake emulator keeps it: 2 MiB at 0x80000000, and a
// counter word at 0x80100010 that the "running program" increases by one
// at every request while the console runs.
struct FakeRam {
  static constexpr uint32_t kBase = 0x80000000u, kSize = 2u << 20, kCounter = 0x100010;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kSize, 0);
  bool running = true;
  void Tick() {
    if (!running) return;
    uint32_t v;
    std::memcpy(&v, &bytes[kCounter], 4);
    ++v;
    std::memcpy(&bytes[kCounter], &v, 4);
  }
};

// pcsxr 1.9.94's debug console as it behaves (see pcsxr_console.h),
// including its write quirk: a write whose line is not padded to 256
// characters, or that carries 256 bytes or fewer, is never answered.
class FakePcsxr : public FakeServer {
 public:
  FakePcsxr() { Start(); }
  ~FakePcsxr() override { Stop(); }

  // Test controls and records (take mu_ through these).
  void FailCommand(const std::string& code, const std::string& reply) {
    std::lock_guard<std::mutex> l(mu_);
    fail_code_ = code;
    fail_reply_ = reply;
  }
  // Stop answering (the emulator hangs) from the next command on.
  void GoSilent() { silent_ = true; }
  std::vector<std::string> commands() {
    std::lock_guard<std::mutex> l(mu_);
    return commands_;
  }
  size_t count(const std::string& code) {
    std::lock_guard<std::mutex> l(mu_);
    size_t n = 0;
    for (auto& c : commands_) n += c.rfind(code, 0) == 0;
    return n;
  }
  void clear_commands() {
    std::lock_guard<std::mutex> l(mu_);
    commands_.clear();
  }
  template <class F>
  void WithRam(F f) {
    std::lock_guard<std::mutex> l(mu_);
    f(ram_);
  }
  uint32_t pc = 0x80010078;

 protected:
  void Serve() override {
    Send("000 PCSXR Version 1.9.94 - Debug console\r\n");
    for (;;) {
      size_t eol = in_.find("\r\n");
      if (eol == std::string::npos) {
        if (!Pump()) return;
        continue;
      }
      std::string line = in_.substr(0, eol);
      size_t line_len = eol + 2;
      if (silent_) return (void)HoldUntilGone();
      std::lock_guard<std::mutex> l(mu_);
      std::string code = line.substr(0, 3);
      std::string trimmed = line.substr(0, line.find_last_not_of(' ') + 1);
      commands_.push_back(trimmed);
      ram_.Tick();
      unsigned size = 0, addr = 0;
      bool range = std::sscanf(line.c_str() + 3, " %8x@%8x", &size, &addr) == 2;
      if (code == fail_code_) {
        // A failing write is taken to have read its data first.
        size_t take = line_len + (code == "140" && range ? size : 0);
        while (in_.size() < take)
          if (!Pump()) return;
        in_.erase(0, take);
        Send(fail_reply_ + "\r\n");
        continue;
      }
      bool inside = range && addr >= FakeRam::kBase && addr - FakeRam::kBase <= FakeRam::kSize &&
                    size <= FakeRam::kSize - (addr - FakeRam::kBase);
      if ((code == "130" || code == "140") && !inside) {
        in_.erase(0, line_len);
        Send("513 Invalid address or range: '" + line.substr(4) + "'\r\n");
        continue;
      }
      if (code == "140") {
        if (line_len != 256 || size <= 256) return (void)HoldUntilGone();
        while (in_.size() < line_len + size)
          if (!Pump()) return;
        std::memcpy(&ram_.bytes[addr - FakeRam::kBase], in_.data() + line_len, size);
        in_.erase(0, line_len + size);
        Send("240 " + line.substr(4, 17) + "\r\n");
        continue;
      }
      in_.erase(0, line_len);
      char text[64];
      if (code == "103") {
        Send(ram_.running ? "203 0\r\n" : "203 1\r\n");
      } else if (code == "110") {
        std::snprintf(text, sizeof text, "210 PC=%08X\r\n", pc);
        Send(text);
      } else if (code == "130") {
        Send("230 " + line.substr(4, 17) + "\r\n");
        Send(std::string(reinterpret_cast<char*>(&ram_.bytes[addr - FakeRam::kBase]), size));
      } else if (code == "390") {
        ram_.running = false;
        Send("490 Paused\r\n");
      } else if (code == "391") {
        ram_.running = true;
        Send("491 Resumed\r\n");
      } else if (code == "399") {
        std::fill(ram_.bytes.begin(), ram_.bytes.end(), 0);
        pc = 0;
        Send("499 Resetting\r\n");
      } else {
        Send("500 Unknown command '" + line + "'\r\n");
      }
    }
  }

 private:
  void HoldUntilGone() {
    while (Pump()) in_.clear();
  }
  FakeRam ram_;
  std::vector<std::string> commands_;
  std::string fail_code_, fail_reply_;
  std::atomic<bool> silent_{false};
};

// A GDB stub with the habits of the servers the bridge meets.
enum class StubFlavour {
  kQemu,         // '?' -> T05thread:01; halted on connect
  kDuckStation,  // pauses on connect, '?' always S02, addr & 0x1FFFFFFF,
                 // refuses a read that crosses out of RAM
  kRedux,        // '?' -> S00 running / S05 paused
};

class FakeGdbStub : public FakeServer {
 public:
  explicit FakeGdbStub(StubFlavour f) : flavour_(f) {
    if (f == StubFlavour::kQemu) ram_.running = false;
    Start();
  }
  ~FakeGdbStub() override { Stop(); }

  // Habits that some servers have.
  std::atomic<bool> extra_plus{false};   // "+" sent again before every reply
  std::atomic<bool> no_acks{false};      // our packets are never acked
  std::atomic<int> corrupt_next{0};      // replies sent with a bad checksum first
  std::atomic<int> nak_next{0};          // our packets refused with '-' first
  std::atomic<bool> rle{false};          // run-length encode the 'g' reply
  std::string fail_prefix;               // requests starting so get "E01"
  std::string supported;                 // the reply to qSupported ("": none offered)
  uint32_t pc = 0x80010078;

  std::vector<std::string> packets() {
    std::lock_guard<std::mutex> l(mu_);
    return packets_;
  }
  size_t count(char c) {
    std::lock_guard<std::mutex> l(mu_);
    size_t n = 0;
    for (auto& p : packets_) n += !p.empty() && p[0] == c;
    return n;
  }
  template <class F>
  void WithRam(F f) {
    std::lock_guard<std::mutex> l(mu_);
    f(ram_);
  }

 protected:
  void Serve() override {
    if (flavour_ == StubFlavour::kDuckStation) ram_.running = false;
    for (;;) {
      if (in_.empty() && !Pump()) return;
      if (in_.empty()) continue;
      char c = in_[0];
      if (c == 0x03) {
        in_.erase(0, 1);
        std::lock_guard<std::mutex> l(mu_);
        packets_.push_back("^C");
        if (ram_.running) {
          ram_.running = false;
          Reply("T02thread:01;");
        }
        continue;
      }
      if (c != '$') {
        in_.erase(0, 1);
        continue;
      }
      size_t hash = in_.find('#');
      if (hash == std::string::npos || in_.size() < hash + 3) {
        if (!Pump()) return;
        continue;
      }
      std::string body = in_.substr(1, hash - 1);
      in_.erase(0, hash + 3);
      if (nak_next > 0) {
        --nak_next;
        Send("-");
        continue;
      }
      if (!no_acks) Send("+");
      std::lock_guard<std::mutex> l(mu_);
      packets_.push_back(body);
      ram_.Tick();
      Handle(body);
    }
  }

 private:
  static std::string Frame(const std::string& body, bool bad) {
    uint8_t sum = 0;
    for (char ch : body) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(ch));
    if (bad) sum = static_cast<uint8_t>(sum + 1);
    char t[4];
    std::snprintf(t, sizeof t, "%02x", sum);
    return "$" + body + "#" + t;
  }
  void Reply(const std::string& body) {
    std::string pre = extra_plus ? "+" : "";
    if (corrupt_next > 0) {
      --corrupt_next;
      Send(pre + Frame(body, true));
      // The client asks again with '-'; answer it once more, well.
      while (in_.find('-') == std::string::npos)
        if (!Pump()) return;
      in_.erase(0, in_.find('-') + 1);
    }
    Send(pre + Frame(body, false));
  }
  bool MapRam(uint32_t addr, uint32_t len, uint32_t* off) {
    if (flavour_ == StubFlavour::kDuckStation) addr &= 0x1FFFFFFFu;
    else if (addr < FakeRam::kBase) return false;  // only the cached segment
    uint32_t o = addr & 0x1FFFFFFFu;
    if (o >= FakeRam::kSize || len > FakeRam::kSize - o) return false;
    *off = o;
    return true;
  }
  void Handle(const std::string& p) {
    if (!fail_prefix.empty() && p.rfind(fail_prefix, 0) == 0) return Reply("E01");
    char hex[16];
    if (p == "?") {
      if (flavour_ == StubFlavour::kDuckStation) return Reply("S02");
      if (flavour_ == StubFlavour::kRedux) return Reply(ram_.running ? "S00" : "S05");
      return Reply("T05thread:01;");
    }
    if (p == "c") {
      ram_.running = true;
      return;
    }
    if (p.rfind("qSupported", 0) == 0) return Reply(supported);
    if (p == "g") {
      std::string regs;
      for (int r = 0; r < 73; ++r) {
        uint32_t v = r == 37 ? pc : 0;
        std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", v & 255, v >> 8 & 255, v >> 16 & 255,
                      v >> 24);
        regs += hex;
      }
      if (rle) {
        // Registers 38.. are zeros: send them as "0" and a repeat count.
        std::string head = regs.substr(0, 38 * 8), out = head;
        size_t zeros = regs.size() - head.size();
        while (zeros > 0) {
          size_t n = zeros > 98 ? 98 : zeros;  // 1 + up to 97 repeats
          if (n < 4) {
            out += std::string(n, '0');
          } else {
            out += '0';
            out += '*';
            out += static_cast<char>(n - 1 + 29);
          }
          zeros -= n;
        }
        return Reply(out);
      }
      return Reply(regs);
    }
    unsigned addr = 0, len = 0;
    if (p[0] == 'm' && std::sscanf(p.c_str(), "m%x,%x", &addr, &len) == 2) {
      uint32_t off;
      if (!MapRam(addr, len, &off)) return Reply("E01");
      std::string out;
      for (uint32_t i = 0; i < len; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", ram_.bytes[off + i]);
        out += hex;
      }
      return Reply(out);
    }
    if (p[0] == 'M' && std::sscanf(p.c_str(), "M%x,%x:", &addr, &len) == 2) {
      uint32_t off;
      size_t colon = p.find(':');
      if (!MapRam(addr, len, &off) || p.size() != colon + 1 + 2 * len) return Reply("E01");
      for (uint32_t i = 0; i < len; ++i) {
        unsigned b;
        std::sscanf(p.c_str() + colon + 1 + 2 * i, "%2x", &b);
        ram_.bytes[off + i] = static_cast<uint8_t>(b);
      }
      return Reply("OK");
    }
    Reply("");
  }

  StubFlavour flavour_;
  FakeRam ram_;
  std::vector<std::string> packets_;
};

// An emulator that goes wrong after its greeting: it answers the connect
// handshake well (a GDB stop reply, or pcsxr's greeting and state), then
// meets every later request with one misbehaviour until the client leaves.
enum class Babble {
  kGdbNoDollar,    // bytes that never hold a '$'
  kGdbOutput,      // "O" console output packets, one after another
  kGdbRefusals,    // '-' after '-'
  kGdbSlowBytes,   // an ack, then one byte of a packet every `slow_ms`
  kGdbHugePacket,  // an ack and a packet of `huge_bytes` bytes
  kPcsxrNotices,   // notice lines ("0xx ..."), one after another
  kPcsxrLongLine,  // a line that never ends
  kPcsxrSlow,      // every reply well formed, each after `slow_ms`
};

class FakeBabbler : public FakeServer {
 public:
  explicit FakeBabbler(Babble b) : babble_(b) { Start(); }
  ~FakeBabbler() override { Stop(); }
  bool gdb() const { return babble_ <= Babble::kGdbHugePacket; }
  std::string link() const { return FakeServer::link(gdb() ? "gdb" : "pcsxr"); }
  // Requests received after the handshake.
  int requests() const { return requests_; }
  int slow_ms = 1000;
  // kPcsxrSlow: reads of at most this many bytes are answered at once.
  uint32_t slow_above = 0;
  size_t huge_bytes = 20u << 20;

 protected:
  void Serve() override {
    requests_ = 0;
    if (gdb()) {
      if (!WaitFor("#", 2)) return;
      Send("+$S05#b8");
    } else {
      Send("000 PCSXR Version 1.9.94 - Debug console\r\n");
      if (!WaitFor("\r\n", 0)) return;
      Send("203 1\r\n");
    }
    for (;;) {
      // The next request: a packet, a Ctrl-C or a line.
      while (in_.empty())
        if (!Pump()) return;
      ++requests_;
      if (babble_ == Babble::kPcsxrSlow) {
        while (in_.find("\r\n") == std::string::npos)
          if (!Pump()) return;
        std::string code = in_.substr(0, 3);
        bool read = code == "130";
        unsigned size = 0, addr = 0;
        std::sscanf(in_.c_str() + 3, " %8x@%8x", &size, &addr);
        in_.clear();
        if (code < "100" || code > "399") return;
        if ((!read || size > slow_above) && !Sleep(slow_ms)) return;
        if (code == "140") continue;  // not in these tests
        std::string reply = std::to_string(std::stoi(code) + 100) +
                            (code == "103" ? " 1" : code == "110" ? " PC=80010078" : " ok");
        Send(reply + "\r\n");
        if (read) Send(std::string(size, '\0'));
        continue;
      }
      in_.clear();
      return (void)Misbehave();
    }
  }

 private:
  // Reads until `token` is in in_ (dropping it and what comes before it;
  // `after` more bytes too). False when the client leaves.
  bool WaitFor(const std::string& token, size_t after) {
    for (;;) {
      size_t at = in_.find(token);
      if (at != std::string::npos && in_.size() >= at + token.size() + after) {
        in_.erase(0, at + token.size() + after);
        return true;
      }
      if (!Pump()) return false;
    }
  }
  bool Sleep(int ms) {
    for (int waited = 0; waited < ms; waited += 20)
      if (!Pump()) return false;
    return true;
  }
  // True while the client is there to take `s`.
  bool Offer(const std::string& s) {
    if (!Pump()) return false;
    in_.clear();
    return send(fd_, s.data(), s.size(), MSG_NOSIGNAL | MSG_DONTWAIT) >= 0 || errno == EAGAIN;
  }
  void Misbehave() {
    const std::string output = "$O48656c6c6f0a#85";  // "Hello\n"
    switch (babble_) {
      case Babble::kGdbNoDollar:
        while (Offer(std::string(4096, 'x'))) {}
        return;
      case Babble::kGdbOutput: {
        std::string many;
        for (int i = 0; i < 64; ++i) many += output;
        while (Offer(many)) {}
        return;
      }
      case Babble::kGdbRefusals:
        while (Offer(std::string(256, '-'))) {}
        return;
      case Babble::kGdbSlowBytes:
        Send("+$");
        while (Sleep(slow_ms) && Offer("0")) {}
        return;
      case Babble::kGdbHugePacket: {
        Send("+$");
        std::string chunk(65536, 'a');
        for (size_t sent = 0; sent < huge_bytes; sent += chunk.size()) {
          pollfd p{fd_, POLLOUT, 0};
          if (poll(&p, 1, 20) <= 0) {
            if (!Pump()) return;
            continue;
          }
          if (send(fd_, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0) return;
        }
        Send("#00");
        while (Pump()) in_.clear();
        return;
      }
      case Babble::kPcsxrNotices:
        while (Offer("010 Breakpoint reached\r\n020 Step\r\n")) {}
        return;
      case Babble::kPcsxrLongLine:
        while (Offer(std::string(4096, '2'))) {}
        return;
      case Babble::kPcsxrSlow:
        return;
    }
  }

  Babble babble_;
  std::atomic<int> requests_{0};
};

// A connection whose peer is a script on a fake clock: chunks of bytes,
// each arriving a given time after the one before; what the program sends
// is kept. Once the script has run out the peer is silent, or, with
// throw_at_end, memory runs out when the program next reads.
class ScriptConnection : public Connection {
 public:
  explicit ScriptConnection(FakeClock& clock) : clock_(clock) {}
  ScriptConnection& Then(const std::string& bytes, uint64_t after_micros = 0) {
    chunks_.push_back({bytes, after_micros});
    return *this;
  }
  bool throw_at_end = false;
  std::string sent;
  std::vector<uint64_t> waits;  // the length of every wait asked for

  long Send(const uint8_t* data, size_t size) override {
    sent.append(reinterpret_cast<const char*>(data), size);
    return static_cast<long>(size);
  }
  long Receive(uint8_t* out, size_t cap) override {
    if (next_ == chunks_.size()) {
      if (throw_at_end) throw std::bad_alloc();
      return 0;
    }
    Chunk& c = chunks_[next_];
    if (!started_) {
      due_ = clock_.NowMicros() + c.after;
      started_ = true;
    }
    if (clock_.NowMicros() < due_) return 0;
    size_t n = std::min(cap, c.bytes.size() - taken_);
    std::memcpy(out, c.bytes.data() + taken_, n);
    taken_ += n;
    if (taken_ == c.bytes.size()) {
      ++next_;
      taken_ = 0;
      started_ = false;
    }
    return static_cast<long>(n);
  }
  void Wait(bool, uint64_t micros) override {
    waits.push_back(micros);
    clock_.Advance(micros);
  }
  std::string error() const override { return "closed by the peer"; }

 private:
  struct Chunk {
    std::string bytes;
    uint64_t after;
  };
  FakeClock& clock_;
  std::vector<Chunk> chunks_;
  size_t next_ = 0, taken_ = 0;
  bool started_ = false;
  uint64_t due_ = 0;
};

}  // namespace memkite::testing
