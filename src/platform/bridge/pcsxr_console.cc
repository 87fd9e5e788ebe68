// SPDX-License-Identifier: MIT
#include "platform/bridge/pcsxr_console.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace memkite {

namespace {

// The write command's line, padded as the server needs it.
constexpr size_t kWriteLine = 256;

// The code in the first three characters, or -1 when the line is shorter or they are not digits:
// "203 1" gives 203. Callers must tell -1 from 0, the greeting's code.
int ReplyCode(const std::string& line) {
  if (line.size() < 3) return -1;
  for (int i = 0; i < 3; ++i)
    if (line[static_cast<size_t>(i)] < '0' || line[static_cast<size_t>(i)] > '9') return -1;
  return std::atoi(line.substr(0, 3).c_str());
}

// Size first, then address: 0x10000 bytes at offset 0x120000 become "00010000@80120000".
std::string Range(uint32_t offset, uint32_t size) {
  char text[32];
  std::snprintf(text, sizeof text, "%08X@%08X", size, RemoteConsole::kRamBase + offset);
  return text;
}

}  // namespace

// The write buffer is sized once for the padded line and the largest store, so StoreRam can build
// its message in place.
PcsxrConsole::PcsxrConsole(Clock* clock)
    : RemoteConsole(kBlock, kGrowth, kRamSize, kMinStore, kMaxStore),
      stream_(clock),
      write_msg_(kWriteLine + kMaxStore) {}

std::unique_ptr<PcsxrConsole> PcsxrConsole::Open(const std::string& host, uint16_t port,
                                                 std::string* error) {
  std::string where = host + ":" + std::to_string(port);
  std::string why;
  std::unique_ptr<Connection> connection = ConnectTcp(host, port, kConnectTimeoutMs, &why);
  if (!connection) {
    *error = "cannot reach pcsxr's debug socket at " + where + ": " + why +
             " (start pcsxr with Dbg = 1 and Cpu = 1 in its config)";
    return nullptr;
  }
  return Open(std::move(connection), where, error);
}

// The greeting must be read before the first command, because Command drops whatever is buffered
// and would then take a late greeting for a notice.
std::unique_ptr<PcsxrConsole> PcsxrConsole::Open(std::unique_ptr<Connection> connection,
                                                 const std::string& where, std::string* error,
                                                 Clock* clock) {
  std::unique_ptr<PcsxrConsole> c(new PcsxrConsole(clock));
  c->stream_.Attach(std::move(connection));
  std::string line;
  if (!c->stream_.ReadLine(&line, kMaxLine, c->stream_.DeadlineIn(kConnectTimeoutMs)) ||
      ReplyCode(line) != 0) {
    *error = "no pcsxr debug console at " + where +
             (line.empty() ? " (no greeting)" : " (it said \"" + line.substr(0, 60) + "\")");
    return nullptr;
  }
  // While opening, the state query gets the shorter connect timeout. The normal one is put back
  // before the result is looked at.
  c->set_reply_timeout_ms(kConnectTimeoutMs);
  bool ok = c->Command("103", 203, &line);
  c->set_reply_timeout_ms(kReplyTimeoutMs);
  if (!ok) {
    *error = "pcsxr at " + where + " does not tell its state: " + c->last_error();
    return nullptr;
  }
  // In "203 1" the state digit is at index 4, and anything but '0' there means paused. A reply too
  // short to have it counts as running.
  c->SetHalted(line.size() > 4 && line[4] != '0');
  c->TakeError();
  return c;
}

// Ends in one of three ways: the expected code gives true; another code is a Fail, which keeps the
// connection because the answer was read whole; no answer in time is a Lose, with the stream
// closed so that a late reply cannot be mixed up with a later command. A line without a code (-1)
// is no notice and ends as a Fail.
bool PcsxrConsole::Reply(int expect, const std::string& what, std::string* reply,
                         uint64_t deadline) {
  for (;;) {
    if (!stream_.ReadLine(reply, kMaxLine, deadline)) {
      std::string why = stream_.timed_out() ? "no answer in time" : stream_.error();
      stream_.Close();
      Lose("pcsxr gave no answer to " + what + ": " + why);
      return false;
    }
    int code = ReplyCode(*reply);
    if (code >= 0 && code < 100) {
      // A notice, not our answer; however many come, the deadline stands.
      if (stream_.Expired(deadline)) {
        stream_.Close();
        Lose("pcsxr sent only notices, no answer to " + what + " in time");
        return false;
      }
      continue;
    }
    if (code == expect) return true;
    Fail("pcsxr answered " + what + " with \"" + reply->substr(0, 80) + "\"");
    return false;
  }
}

bool PcsxrConsole::Command(const std::string& line, int expect, std::string* reply,
                           uint64_t* deadline_out) {
  // Bytes nobody asked for (a late answer, notices): drop them so they are
  // not taken for this command's reply.
  stream_.DropBuffered();
  // One deadline covers the sending, the reply and, through deadline_out, the raw data FetchRam
  // reads after the reply.
  uint64_t deadline = stream_.DeadlineIn(reply_timeout_ms());
  if (deadline_out) *deadline_out = deadline;
  CountRoundTrip();
  std::string text = line + "\r\n";
  if (!stream_.SendAll(text.data(), text.size(), deadline)) {
    Lose("pcsxr's debug socket is gone: " + stream_.error());
    return false;
  }
  return Reply(expect, line.substr(0, 3), reply, deadline);
}

bool PcsxrConsole::FetchRam(uint32_t offset, uint32_t size, uint8_t* out) {
  std::string reply;
  uint64_t deadline = 0;
  if (!Command("130 " + Range(offset, size), 230, &reply, &deadline)) return false;
  // The data follows the reply line directly and has no end mark, so exactly `size` bytes must be
  // taken. If some are missing the stream stands in the middle of the data, and the connection is
  // closed.
  if (!stream_.ReadExact(out, size, deadline)) {
    std::string why = stream_.timed_out() ? "no answer in time" : stream_.error();
    stream_.Close();
    Lose("pcsxr sent part of a read: " + why);
    return false;
  }
  return true;
}

// Takes the steps of Command itself, because Command would end the line after its text and send it
// without the data. `size` must not exceed kMaxStore, the room write_msg_ has.
bool PcsxrConsole::StoreRam(uint32_t offset, uint32_t size, const uint8_t* data) {
  // One send: the line padded to 256 characters, then the data.
  std::string line = "140 " + Range(offset, size);
  uint8_t* msg = write_msg_.data();
  // Blanks what the previous store left. The command takes 21 characters, so 233 spaces stand
  // between it and the CRLF, and the data begins at byte 256.
  std::memset(msg, ' ', kWriteLine - 2);
  std::memcpy(msg, line.data(), line.size());
  msg[kWriteLine - 2] = '\r';
  msg[kWriteLine - 1] = '\n';
  std::memcpy(msg + kWriteLine, data, size);
  CountRoundTrip();
  stream_.DropBuffered();
  uint64_t deadline = stream_.DeadlineIn(reply_timeout_ms());
  if (!stream_.SendAll(msg, kWriteLine + size, deadline)) {
    Lose("pcsxr's debug socket is gone: " + stream_.error());
    return false;
  }
  std::string reply;
  return Reply(240, "140", &reply, deadline);
}

bool PcsxrConsole::PauseEmulator() {
  std::string reply;
  return Command("390", 490, &reply);
}

bool PcsxrConsole::RunEmulator() {
  std::string reply;
  return Command("391", 491, &reply);
}

// Sends up to three commands, each with a reply timeout of its own. If one fails the reset is
// reported as failed, even though the emulator may already have been reset.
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
  // The literal text must match before the digits are read: "210 PC=80012344" gives 0x80012344. On
  // a mismatch *pc is left as it was.
  if (std::sscanf(reply.c_str(), "210 PC=%8x", &value) != 1) {
    Fail("pcsxr's program counter reply is not understood: \"" + reply.substr(0, 80) + "\"");
    return false;
  }
  *pc = value;
  return true;
}

}  // namespace memkite
