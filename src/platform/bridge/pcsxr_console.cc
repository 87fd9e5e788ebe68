#include "platform/bridge/pcsxr_console.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace memkite {

namespace {

// The write command's line, padded as the server needs it.
constexpr size_t kWriteLine = 256;

int ReplyCode(const std::string& line) {
  if (line.size() < 3) return -1;
  for (int i = 0; i < 3; ++i)
    if (line[static_cast<size_t>(i)] < '0' || line[static_cast<size_t>(i)] > '9') return -1;
  return std::atoi(line.substr(0, 3).c_str());
}

std::string Range(uint32_t offset, uint32_t size) {
  char text[32];
  std::snprintf(text, sizeof text, "%08X@%08X", size, RemoteConsole::kRamBase + offset);
  return text;
}

}  // namespace

PcsxrConsole::PcsxrConsole()
    : RemoteConsole(kBlock, kMinStore, kMaxStore), write_msg_(kWriteLine + kMaxStore) {}

std::unique_ptr<PcsxrConsole> PcsxrConsole::Open(const std::string& host, uint16_t port,
                                                 std::string* error) {
  std::unique_ptr<PcsxrConsole> c(new PcsxrConsole());
  std::string where = host + ":" + std::to_string(port);
  std::string why;
  if (!c->stream_.Connect(host, port, kConnectTimeoutMs, &why)) {
    *error = "cannot reach pcsxr's debug socket at " + where + ": " + why +
             " (start pcsxr with Dbg = 1 and Cpu = 1 in its config)";
    return nullptr;
  }
  std::string line;
  if (!c->stream_.ReadLine(&line, kConnectTimeoutMs) || ReplyCode(line) != 0) {
    *error = "no pcsxr debug console at " + where +
             (line.empty() ? " (no greeting)" : " (it said \"" + line.substr(0, 60) + "\")");
    return nullptr;
  }
  if (!c->Command("103", 203, &line)) {
    *error = "pcsxr at " + where + " does not tell its state: " + c->last_error();
    return nullptr;
  }
  c->SetHalted(line.size() > 4 && line[4] != '0');
  c->TakeError();
  return c;
}

bool PcsxrConsole::Reply(int expect, const std::string& what, std::string* reply) {
  for (;;) {
    if (!stream_.ReadLine(reply, reply_timeout_ms_)) {
      stream_.Close();
      Lose("pcsxr gave no answer to " + what + ": " + stream_.error());
      return false;
    }
    int code = ReplyCode(*reply);
    if (code >= 0 && code < 100) continue;  // a notice, not our answer
    if (code == expect) return true;
    Fail("pcsxr answered " + what + " with \"" + reply->substr(0, 80) + "\"");
    return false;
  }
}

bool PcsxrConsole::Command(const std::string& line, int expect, std::string* reply) {
  if (stream_.connected() && stream_.buffered() > 0) {
    // Bytes nobody asked for (a late answer): drop them so they are not
    // taken for this command's reply.
    std::string stale;
    while (stream_.buffered() > 0 && stream_.ReadLine(&stale, 0)) {
    }
  }
  CountRoundTrip();
  if (!stream_.SendAll(line + "\r\n")) {
    Lose("pcsxr's debug socket is gone: " + stream_.error());
    return false;
  }
  return Reply(expect, line.substr(0, 3), reply);
}

bool PcsxrConsole::FetchRam(uint32_t offset, uint32_t size, uint8_t* out) {
  std::string reply;
  if (!Command("130 " + Range(offset, size), 230, &reply)) return false;
  if (!stream_.ReadExact(out, size, reply_timeout_ms_)) {
    stream_.Close();
    Lose("pcsxr sent part of a read: " + stream_.error());
    return false;
  }
  return true;
}

bool PcsxrConsole::StoreRam(uint32_t offset, uint32_t size, const uint8_t* data) {
  // One send: the line padded to 256 characters, then the data.
  std::string line = "140 " + Range(offset, size);
  uint8_t* msg = write_msg_.data();
  std::memset(msg, ' ', kWriteLine - 2);
  std::memcpy(msg, line.data(), line.size());
  msg[kWriteLine - 2] = '\r';
  msg[kWriteLine - 1] = '\n';
  std::memcpy(msg + kWriteLine, data, size);
  CountRoundTrip();
  if (!stream_.SendAll(msg, kWriteLine + size)) {
    Lose("pcsxr's debug socket is gone: " + stream_.error());
    return false;
  }
  std::string reply;
  return Reply(240, "140", &reply);
}

bool PcsxrConsole::PauseEmulator() {
  std::string reply;
  return Command("390", 490, &reply);
}

bool PcsxrConsole::RunEmulator() {
  std::string reply;
  return Command("391", 491, &reply);
}

bool PcsxrConsole::ResetEmulator() {
  std::string reply;
  if (!Command("399", 499, &reply)) return false;
  // A reset leaves a paused pcsxr paused; the console runs after a reset.
  if (!Command("103", 203, &reply)) return false;
  if (reply.size() > 4 && reply[4] != '0') return Command("391", 491, &reply);
  return true;
}

bool PcsxrConsole::ReadPc(uint32_t* pc) {
  std::string reply;
  if (!Command("110", 210, &reply)) return false;
  unsigned value = 0;
  if (std::sscanf(reply.c_str(), "210 PC=%8x", &value) != 1) {
    Fail("pcsxr's program counter reply is not understood: \"" + reply.substr(0, 80) + "\"");
    return false;
  }
  *pc = value;
  return true;
}

}  // namespace memkite
