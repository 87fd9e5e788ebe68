#include "platform/bridge/gdb_console.h"

#include <cstdio>

#include "platform/bridge/gdb_packet.h"

namespace memkite {

namespace {

constexpr int kPcRegister = 37;  // r0..r31, sr, lo, hi, bad, cause, pc

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Console output ("O" and hex), which may come at any time.
bool IsOutput(const std::string& p) { return p.size() > 1 && p[0] == 'O' && IsHexDigit(p[1]); }
bool IsStop(const std::string& p) { return !p.empty() && (p[0] == 'S' || p[0] == 'T'); }
bool IsExit(const std::string& p) { return !p.empty() && (p[0] == 'W' || p[0] == 'X'); }
bool IsErrorReply(const std::string& p) {
  return p.size() == 3 && p[0] == 'E' && IsHexDigit(p[1]) && IsHexDigit(p[2]);
}

std::string Hex32(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", v);
  return text;
}

}  // namespace

std::unique_ptr<GdbConsole> GdbConsole::Open(const std::string& host, uint16_t port,
                                             std::string* error) {
  std::unique_ptr<GdbConsole> c(new GdbConsole());
  std::string where = host + ":" + std::to_string(port);
  std::string why;
  if (!c->stream_.Connect(host, port, kConnectTimeoutMs, &why)) {
    *error = "cannot reach a GDB server at " + where + ": " + why;
    return nullptr;
  }
  c->reply_timeout_ms_ = kConnectTimeoutMs;
  std::string reply;
  bool ok = c->SendPacket("?") && c->ReadPacket(&reply);
  while (ok && IsOutput(reply)) ok = c->ReadPacket(&reply);
  if (!ok || !IsStop(reply)) {
    *error = "no GDB server answers at " + where + " (" +
             (ok ? "it said \"" + reply.substr(0, 40) + "\"" : c->last_error()) + ")";
    return nullptr;
  }
  c->reply_timeout_ms_ = kReplyTimeoutMs;
  c->SetHalted(reply != "S00");
  c->TakeError();
  return c;
}

bool GdbConsole::SendPacket(const std::string& payload) {
  std::string frame = GdbFrame(payload);
  for (int attempt = 0; attempt < 4; ++attempt) {
    CountRoundTrip();
    if (!stream_.SendAll(frame)) {
      Lose("the GDB server is gone: " + stream_.error());
      return false;
    }
    for (;;) {
      uint8_t b;
      if (!stream_.ReadByte(&b, reply_timeout_ms_)) {
        stream_.Close();
        Lose("the GDB server did not ack a packet: " + stream_.error());
        return false;
      }
      if (b == '+') return true;
      if (b == '$') {  // no ack, the answer itself: take it as acked
        have_dollar_ = true;
        return true;
      }
      if (b == '-') break;  // send it again
    }
  }
  stream_.Close();
  Lose("the GDB server kept refusing a packet");
  return false;
}

bool GdbConsole::ReadPacket(std::string* payload) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    uint8_t b = 0;
    if (have_dollar_) {
      have_dollar_ = false;
      b = '$';
    }
    while (b != '$') {
      if (!stream_.ReadByte(&b, reply_timeout_ms_)) {
        stream_.Close();
        Lose("the GDB server gave no answer: " + stream_.error());
        return false;
      }
    }
    std::string body;
    while (stream_.ReadByte(&b, reply_timeout_ms_) && b != '#') body += static_cast<char>(b);
    uint8_t sum[3] = {0, 0, 0};
    if (b != '#' || !stream_.ReadExact(sum, 2, reply_timeout_ms_)) {
      stream_.Close();
      Lose("the GDB server broke off a packet: " + stream_.error());
      return false;
    }
    uint8_t want = 0;
    bool sum_ok = GdbFromHex(std::string(reinterpret_cast<char*>(sum), 2), &want, 1) &&
                  want == GdbChecksum(body);
    if (sum_ok && GdbUnpack(body, payload)) {
      if (!stream_.SendAll("+", 1)) {
        Lose("the GDB server is gone: " + stream_.error());
        return false;
      }
      return true;
    }
    if (!stream_.SendAll("-", 1)) {
      Lose("the GDB server is gone: " + stream_.error());
      return false;
    }
  }
  stream_.Close();
  Lose("the GDB server kept sending damaged packets");
  return false;
}

bool GdbConsole::Request(const std::string& payload, std::string* reply) {
  if (!SendPacket(payload)) return false;
  for (;;) {
    if (!ReadPacket(reply)) return false;
    if (IsOutput(*reply) || IsStop(*reply)) continue;
    if (IsExit(*reply)) {
      stream_.Close();
      Lose("the program on the GDB server has ended (" + *reply + ")");
      return false;
    }
    return true;
  }
}

bool GdbConsole::FetchRam(uint32_t offset, uint32_t size, uint8_t* out) {
  // A run of blocks goes in requests of one block each.
  for (uint32_t done = 0; done < size;) {
    uint32_t n = size - done < kBlock ? size - done : kBlock;
    std::string what = "m" + Hex32(kRamBase + offset + done) + "," + Hex32(n);
    std::string reply;
    if (!Request(what, &reply)) return false;
    if (!GdbFromHex(reply, out + done, n)) {
      Fail("the GDB server answered " + what + " with \"" + reply.substr(0, 40) + "\"");
      return false;
    }
    done += n;
  }
  return true;
}

bool GdbConsole::StoreRam(uint32_t offset, uint32_t size, const uint8_t* data) {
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
  if (!stream_.SendAll("\x03", 1)) {
    Lose("the GDB server is gone: " + stream_.error());
    return false;
  }
  std::string reply;
  for (;;) {
    if (!ReadPacket(&reply)) return false;
    if (IsStop(reply)) return true;
    if (IsExit(reply)) {
      stream_.Close();
      Lose("the program on the GDB server has ended (" + reply + ")");
      return false;
    }
  }
}

bool GdbConsole::RunEmulator() { return SendPacket("c"); }

bool GdbConsole::ResetEmulator() {
  Fail("a GDB server offers no reset");
  return false;
}

bool GdbConsole::ReadPc(uint32_t* pc) {
  std::string reply;
  if (!Request("g", &reply)) return false;
  uint8_t b[4];
  size_t at = size_t{kPcRegister} * 8;
  if (IsErrorReply(reply) || reply.size() < at + 8 || !GdbFromHex(reply.substr(at, 8), b, 4)) {
    Fail("the GDB server's registers are not understood: \"" + reply.substr(0, 40) + "\"");
    return false;
  }
  *pc = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
  return true;
}

}  // namespace memkite
