// SPDX-License-Identifier: MIT
#include "platform/bridge/gdb_console.h"

#include <algorithm>
#include <cstdio>

#include "platform/bridge/gdb_packet.h"

namespace memkite {

namespace {

constexpr int kPcRegister = 37;  // r0..r31, sr, lo, hi, bad, cause, pc

bool IsHexDigit(char c) { return HexDigitValue(c) >= 0; }

// Console output ("O" and hex), which may come at any time.
bool IsOutput(const std::string& p) { return p.size() > 1 && p[0] == 'O' && IsHexDigit(p[1]); }
bool IsStop(const std::string& p) { return !p.empty() && (p[0] == 'S' || p[0] == 'T'); }
bool IsExit(const std::string& p) { return !p.empty() && (p[0] == 'W' || p[0] == 'X'); }
// Exactly three characters, so a long hex reply that happens to begin with "E01" is not taken for
// an error.
bool IsErrorReply(const std::string& p) {
  return p.size() == 3 && p[0] == 'E' && IsHexDigit(p[1]) && IsHexDigit(p[2]);
}

// Lowercase hex without "0x" or leading zeros, as packet addresses and lengths are written. Eight
// digits and the terminator fit the buffer.
std::string Hex32(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", v);
  return text;
}

}  // namespace

std::unique_ptr<GdbConsole> GdbConsole::Open(const std::string& host, uint16_t port,
                                             std::string* error) {
  std::string where = host + ":" + std::to_string(port);
  std::string why;
  std::unique_ptr<Connection> connection = ConnectTcp(host, port, kConnectTimeoutMs, &why);
  if (!connection) {
    *error = "cannot reach a GDB server at " + where + ": " + why;
    return nullptr;
  }
  return Open(std::move(connection), where, error);
}

std::unique_ptr<GdbConsole> GdbConsole::Open(std::unique_ptr<Connection> connection,
                                             const std::string& where, std::string* error,
                                             Clock* clock) {
  std::unique_ptr<GdbConsole> c(new GdbConsole(clock));
  c->stream_.Attach(std::move(connection));
  // The whole greeting, output before the stop reply included, by one
  // deadline.
  uint64_t deadline = c->stream_.DeadlineIn(kConnectTimeoutMs);
  std::string reply;
  // "?" asks why the target is halted, so a server that speaks the protocol replies with a stop
  // packet.
  bool ok = c->SendPacket("?", deadline) && c->ReadPacket(&reply, deadline);
  while (ok && IsOutput(reply)) ok = c->ReadPacket(&reply, deadline);
  if (!ok || !IsStop(reply)) {
    *error = "no GDB server answers at " + where + " (" +
             (ok ? "it said \"" + reply.substr(0, 40) + "\"" : c->last_error()) + ")";
    return nullptr;
  }
  // Only a reply of exactly "S00" counts as a running console; any other stop reply, such as "S05"
  // or a "T" packet, counts as halted.
  c->SetHalted(reply != "S00");
  // The result is dropped on purpose: an error still pending from the greeting would otherwise be
  // charged to the first command.
  c->TakeError();
  return c;
}

// Sets piece_ from the server's limit. A reply without a usable PacketSize leaves piece_ as it was
// and still returns true; false means the console is lost.
bool GdbConsole::AskPacketSize() {
  std::string reply;
  if (!Request("qSupported", &reply)) return !lost();
  // Features are separated by ';': "PacketSize=1000;qXfer:features:read+".
  for (size_t at = 0; at < reply.size();) {
    size_t end = reply.find(';', at);
    if (end == std::string::npos) end = reply.size();
    const std::string feature = reply.substr(at, end - at);
    static constexpr char kName[] = "PacketSize=";
    if (feature.rfind(kName, 0) == 0) {
      const std::string digits = feature.substr(sizeof kName - 1);
      uint64_t size = 0;
      // At most eight hex digits, so the sum below stays within 32 bits and cannot overflow.
      bool ok = !digits.empty() && digits.size() <= 8;
      for (char d : digits) {
        const int v = HexDigitValue(d);
        ok = ok && v >= 0;
        size = size * 16 + static_cast<uint64_t>(v < 0 ? 0 : v);
      }
      // Each memory byte takes two hex digits in a reply, so half the packet size fits: "1000" is
      // hex for 4096, giving 2048 bytes unless kMaxPiece is lower. A size under 2 would make the
      // piece 0, and the loop in FetchRam would never advance.
      if (ok && size >= 2) piece_ = static_cast<uint32_t>(std::min<uint64_t>(size / 2, kMaxPiece));
    }
    at = end + 1;
  }
  return true;
}

// Closes the stream and marks the console lost. It returns false so that callers can return its
// result directly. An expired deadline takes precedence over the stream's own error text.
bool GdbConsole::LoseStream(const std::string& what, uint64_t deadline) {
  std::string why =
      stream_.timed_out() || stream_.Expired(deadline) ? "no answer in time" : stream_.error();
  stream_.Close();
  Lose(what + ": " + why);
  return false;
}

// Sends one frame and waits for its ack, sending again on each '-' up to four times in all. If a
// '$' comes in place of the ack, that byte is already consumed, and have_dollar_ tells the next
// ReadPacket to start at the body.
bool GdbConsole::SendPacket(const std::string& payload, uint64_t deadline) {
  std::string frame = GdbFrame(payload);
  for (int attempt = 0; attempt < 4; ++attempt) {
    CountRoundTrip();
    if (!stream_.SendAll(frame.data(), frame.size(), deadline))
      return LoseStream("the GDB server is gone", deadline);
    // Whatever else comes first is skipped.
    uint8_t b = 0;
    if (!stream_.SkipUntil("+$-", &b, deadline))
      return LoseStream("the GDB server did not ack a packet", deadline);
    if (b == '+') return true;
    if (b == '$') {  // no ack, the answer itself: take it as acked
      have_dollar_ = true;
      return true;
    }
    // '-': send it again
  }
  stream_.Close();
  Lose("the GDB server kept refusing a packet");
  return false;
}

// Reads one packet, acks it and leaves the unpacked payload. A damaged packet is answered with '-'
// so that the server repeats it, and the fourth one loses the console.
bool GdbConsole::ReadPacket(std::string* payload, uint64_t deadline) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    uint8_t b = 0;
    if (have_dollar_) {
      have_dollar_ = false;
    } else if (!stream_.SkipUntil("$", &b, deadline)) {
      return LoseStream("the GDB server gave no answer", deadline);
    }
    std::string body;
    if (!stream_.ReadUntil('#', &body, kMaxPacket, deadline)) {
      if (!stream_.overlong()) return LoseStream("the GDB server broke off a packet", deadline);
      stream_.Close();
      Lose("the GDB server sent a packet longer than " + std::to_string(kMaxPacket) + " bytes");
      return false;
    }
    uint8_t sum[3] = {0, 0, 0};
    if (!stream_.ReadExact(sum, 2, deadline))
      return LoseStream("the GDB server broke off a packet", deadline);
    uint8_t want = 0;
    // The checksum covers the body as sent, so it is checked before unpacking. For "$OK#9a", 4F +
    // 4B = 9A.
    bool sum_ok = GdbFromHex(std::string(reinterpret_cast<char*>(sum), 2), &want, 1) &&
                  want == GdbChecksum(body);
    if (sum_ok && GdbUnpack(body, payload, kMaxPacket)) {
      if (!stream_.SendAll("+", 1, deadline)) return LoseStream("the GDB server is gone", deadline);
      return true;
    }
    if (!stream_.SendAll("-", 1, deadline)) return LoseStream("the GDB server is gone", deadline);
  }
  stream_.Close();
  Lose("the GDB server kept sending damaged packets");
  return false;
}

// Sending and every packet read share one deadline. Stop replies are skipped like output, because
// no request made through here is answered by one. "OK" is not mistaken for output, since 'K' is
// no hex digit.
bool GdbConsole::Request(const std::string& payload, std::string* reply) {
  uint64_t deadline = stream_.DeadlineIn(reply_timeout_ms());
  if (!SendPacket(payload, deadline)) return false;
  for (;;) {
    if (!ReadPacket(reply, deadline)) return false;
    if (IsOutput(*reply) || IsStop(*reply)) {
      // Output is no answer: however much comes, the deadline stands.
      if (stream_.Expired(deadline)) {
        stream_.Close();
        Lose("the GDB server sent only output, no answer in time");
        return false;
      }
      continue;
    }
    if (IsExit(*reply)) {
      stream_.Close();
      Lose("the program on the GDB server has ended (" + *reply + ")");
      return false;
    }
    return true;
  }
}

bool GdbConsole::FetchRam(uint32_t offset, uint32_t size, uint8_t* out) {
  if (!asked_packet_size_) {
    // Set before asking, so the question is put only once, whatever the outcome.
    asked_packet_size_ = true;
    if (!AskPacketSize()) return false;
  }
  // A run of blocks goes in requests of the largest piece the server takes.
  for (uint32_t done = 0; done < size;) {
    // With a piece of 2048, a read of 5000 bytes goes out as 2048, 2048 and 904.
    uint32_t n = size - done < piece_ ? size - done : piece_;
    std::string what = "m" + Hex32(kRamBase + offset + done) + "," + Hex32(n);
    std::string reply;
    if (!Request(what, &reply)) return false;
    if (!GdbFromHex(reply, out + done, n)) {
      // Fail, unlike Lose, keeps the connection: a refused address spoils this read only. Pieces
      // already fetched stay in `out`.
      Fail("the GDB server answered " + what + " with \"" + reply.substr(0, 40) + "\"");
      return false;
    }
    done += n;
  }
  return true;
}

bool GdbConsole::StoreRam(uint32_t offset, uint32_t size, const uint8_t* data) {
  // Kept apart from the data so that the error message quotes just the address and length.
  std::string what = "M" + Hex32(kRamBase + offset) + "," + Hex32(size);
  std::string reply;
  if (!Request(what + ":" + GdbToHex(data, size), &reply)) return false;
  if (reply != "OK") {
    Fail("the GDB server answered " + what + " with \"" + reply.substr(0, 40) + "\"");
    return false;
  }
  return true;
}

bool GdbConsole::PauseEmulator() {
  CountRoundTrip();
  uint64_t deadline = stream_.DeadlineIn(reply_timeout_ms());
  // The interrupt is a bare byte outside any packet and gets no ack, so it bypasses SendPacket.
  // The stop reply is what confirms it, and output arriving before that is passed over.
  if (!stream_.SendAll("\x03", 1, deadline)) return LoseStream("the GDB server is gone", deadline);
  std::string reply;
  for (;;) {
    if (!ReadPacket(&reply, deadline)) return false;
    if (IsStop(reply)) return true;
    if (IsExit(reply)) {
      stream_.Close();
      Lose("the program on the GDB server has ended (" + reply + ")");
      return false;
    }
    if (stream_.Expired(deadline)) {
      stream_.Close();
      Lose("the GDB server did not stop in time");
      return false;
    }
  }
}

bool GdbConsole::RunEmulator() {
  // Only the ack is awaited. The server replies to "c" when the target stops again, so waiting for
  // that here would block; PauseEmulator reads it.
  return SendPacket("c", stream_.DeadlineIn(reply_timeout_ms()));
}

bool GdbConsole::ResetEmulator() {
  Fail("a GDB server offers no reset");
  return false;
}

bool GdbConsole::ReadPc(uint32_t* pc) {
  std::string reply;
  if (!Request("g", &reply)) return false;
  uint8_t b[4];
  // Each register is eight hex digits, so pc starts at 37 * 8 = 296 and the reply needs at least
  // 304 characters. The bytes come lowest first: "78560180" gives 0x80015678.
  size_t at = size_t{kPcRegister} * 8;
  if (IsErrorReply(reply) || reply.size() < at + 8 || !GdbFromHex(reply.substr(at, 8), b, 4)) {
    Fail("the GDB server's registers are not understood: \"" + reply.substr(0, 40) + "\"");
    return false;
  }
  *pc = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
  return true;
}

}  // namespace memkite
