// SPDX-License-Identifier: MIT
#include "platform/trace_port.h"

#include <cerrno>

namespace memkite {

// Passes port reads and writes on to an inner port and logs them as text lines in a file, as
// entries in memory, or both. A write is logged before it is forwarded, a read afterwards, since
// its value comes from the inner port. The size limit or a write error clears file_, which stops
// the file lines while recording in memory carries on.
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
  if (file_ != nullptr) LogToFile(out, addr, value);
  if (recording_) entries_.push_back({out, addr, value});
}

void TracePort::LogToFile(bool out, uint16_t addr, uint8_t value) {
  const uint64_t len = out ? 12 : 11;  // "out 0310 69\n", "in 0312 00\n"
  // Only lines that fit are added to logged_, so this unsigned subtraction doesn't wrap. With a
  // limit of 30, two writes leave 6; a third needs 12 and ends the trace.
  if (len > limit_ - logged_) {
    limit_reached_ = true;
    const std::string last = TraceLimitLine(limit_);
    if (std::fputs(last.c_str(), file_) < 0 || std::fflush(file_) != 0) {
      Failed(errno);
      return;
    }
    file_ = nullptr;
    return;
  }
  if (std::fprintf(file_, "%s %04x %02x\n", out ? "out" : "in", addr, value) < 0 ||
      std::ferror(file_) != 0) {
    Failed(errno);
    return;
  }
  logged_ += len;
}

void TracePort::Failed(int err) {
  // The first error is kept, and a zero errno becomes EIO so the failure still shows.
  if (write_error_ == 0) write_error_ = err != 0 ? err : EIO;
  file_ = nullptr;
}

void TracePort::Flush() {
  if (file_ != nullptr && std::fflush(file_) != 0) Failed(errno);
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

std::string TraceLimitLine(uint64_t max_bytes) {
  return "# trace stopped: MEMKITE_TRACE_MAX (" + std::to_string(max_bytes) +
         " bytes) reached\n";
}

}  // namespace memkite
