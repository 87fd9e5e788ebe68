// SPDX-License-Identifier: MIT
#include "platform/bridge/bridge.h"

#include <cstdlib>
#include <new>

#include "platform/bridge/gdb_console.h"
#include "platform/bridge/pcsxr_console.h"

namespace memkite {

namespace {

constexpr char kPcsxr[] = "pcsxr";
constexpr char kGdb[] = "gdb:";

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// "HOST:PORT" into its parts.
bool ParseHostPort(const std::string& text, std::string* host, uint16_t* port) {
  size_t colon;
  if (!text.empty() && text[0] == '[') {
    size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
      return false;
    *host = text.substr(1, close - 1);
    colon = close + 1;
  } else {
    colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    *host = text.substr(0, colon);
    if (host->find(':') != std::string::npos) return false;
  }
  std::string digits = text.substr(colon + 1);
  if (host->empty() || digits.empty() || digits.size() > 5) return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  long value = std::strtol(digits.c_str(), nullptr, 10);
  if (value < 1 || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

bool IsBridgeLink(const std::string& v) {
  return v == kPcsxr || StartsWith(v, "pcsxr:") || StartsWith(v, kGdb);
}

bool ParseBridgeLink(const std::string& v, BridgeTarget* out, std::string* error) {
  BridgeTarget t;
  bool ok = false;
  if (v == kPcsxr) {
    ok = true;
  } else if (StartsWith(v, "pcsxr:")) {
    ok = ParseHostPort(v.substr(6), &t.host, &t.port);
  } else if (StartsWith(v, kGdb)) {
    t.kind = BridgeKind::kGdb;
    ok = ParseHostPort(v.substr(4), &t.host, &t.port);
  }
  if (!ok) {
    *error = "MEMKITE_LINK=" + v +
             ": expected pcsxr, pcsxr:HOST:PORT or gdb:HOST:PORT (PORT 1 to 65535)";
    return false;
  }
  *out = t;
  return true;
}

std::unique_ptr<RemoteConsole> OpenBridgeConsole(const std::string& link_value,
                                                 std::string* error) {
  BridgeTarget t;
  if (!ParseBridgeLink(link_value, &t, error)) return nullptr;
  if (t.kind == BridgeKind::kPcsxr) return PcsxrConsole::Open(t.host, t.port, error);
  return GdbConsole::Open(t.host, t.port, error);
}

std::unique_ptr<BridgeLink> OpenBridge(const std::string& link_value, int io_base,
                                       std::string* error) {
  std::unique_ptr<RemoteConsole> console = OpenBridgeConsole(link_value, error);
  if (!console) return nullptr;
  return std::make_unique<BridgeLink>(std::move(console), io_base);
}

BridgeLink::BridgeLink(std::unique_ptr<RemoteConsole> console, int io_base)
    : console_(std::move(console)),
      engine_(*console_),
      card_(engine_, io_base),
      data_port_(static_cast<uint16_t>(io_base)),
      status_port_(static_cast<uint16_t>(io_base + 2)) {}

BridgeLink::~BridgeLink() {
  // Writes still waiting (a frozen console at exit) reach the emulator.
  console_->Flush();
}

void BridgeLink::Out(uint16_t addr, uint8_t value) {
  if (addr != data_port_) return card_.Out(addr, value);
  // The far end is gone: the card takes no more bytes and stays busy. Not
  // yet at a data request (FF) of a read, though: the link waits for those
  // without a message, so the card goes busy at the first byte after the
  // data, whose wait shows the timeout message.
  if (console_->lost() && value != 0xFF) stuck_ = true;
  if (stuck_) return;
  spoiled_ = false;
  uint64_t ended = engine_.commands_completed() + engine_.commands_dropped();
  bool was_inside = engine_.InsideCommand();
  try {
    card_.Out(addr, value);
  } catch (const std::bad_alloc&) {
    console_->Abandon("out of memory in the middle of a reply");
  }
  if (console_->TakeError()) spoiled_ = true;
  if (console_->lost() && value != 0xFF) stuck_ = true;
  if (engine_.commands_completed() + engine_.commands_dropped() != ended) {
    try {
      console_->Flush();
    } catch (const std::bad_alloc&) {
      console_->Abandon("out of memory in the middle of a reply");
    }
    if (console_->TakeError()) spoil_preamble_ = true;
  }
  if (spoil_preamble_ && !was_inside && !spoiled_ && card_.In(data_port_) == 0x64) {
    spoiled_ = true;
    spoil_preamble_ = false;
  }
}

size_t BridgeLink::Exchanges(uint16_t data_port, const uint8_t* out, size_t n, uint8_t* answers) {
  if (data_port != data_port_) return Port::Exchanges(data_port, out, n, answers);
  size_t i = 0;
  while (i < n) {
    // Data requests that the card and the cache answer at once: each would
    // clear spoiled_ and change nothing else here (no failure to take, no
    // command ended, none begun), so the card answers them in bulk.
    if (out[i] == 0xFF && !stuck_ && !console_->error_pending()) {
      size_t k = i + 1;
      while (k < n && out[k] == 0xFF) ++k;
      const size_t done = card_.AnswerRequests(k - i, answers + i);
      if (done > 0) {
        spoiled_ = false;
        i += done;
        continue;
      }
    }
    BridgeLink::Out(data_port, out[i]);
    if ((BridgeLink::In(status_port_) & 1) != 0) return i;
    answers[i] = BridgeLink::In(data_port);
    ++i;
  }
  return n;
}

uint8_t BridgeLink::In(uint16_t addr) {
  if (addr == status_port_ && stuck_) return 1;
  uint8_t v = card_.In(addr);
  if (addr == data_port_ && spoiled_) v = static_cast<uint8_t>(~v);
  return v;
}

}  // namespace memkite
