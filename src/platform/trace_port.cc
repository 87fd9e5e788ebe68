#include "platform/trace_port.h"

namespace memkite {

void TracePort::Out(uint16_t addr, uint8_t value) {
  Log(true, addr, value);
  inner_.Out(addr, value);
}

uint8_t TracePort::In(uint16_t addr) {
  const uint8_t v = inner_.In(addr);
  Log(false, addr, v);
  return v;
}

void TracePort::Log(bool out, uint16_t addr, uint8_t value) {
  if (file_ != nullptr)
    std::fprintf(file_, "%s %04x %02x\n", out ? "out" : "in", addr, value);
  if (recording_) entries_.push_back({out, addr, value});
}

void TracePort::Flush() {
  if (file_ != nullptr) std::fflush(file_);
}

std::vector<uint8_t> TracePort::Written(uint16_t addr) const {
  std::vector<uint8_t> v;
  for (const TraceEntry& e : entries_)
    if (e.out && e.addr == addr) v.push_back(e.value);
  return v;
}

std::string FormatTraceLine(const TraceEntry& e) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s %04x %02x", e.out ? "out" : "in", e.addr, e.value);
  return buf;
}

}  // namespace memkite
