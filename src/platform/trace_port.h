// SPDX-License-Identifier: MIT
// A Port that logs every access, around any other Port.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/port.h"

namespace memkite {

struct TraceEntry {
  bool out;       // true: a write (out), false: a read (in)
  uint16_t addr;  // the I/O address
  uint8_t value;  // the byte written or read
  bool operator==(const TraceEntry&) const = default;
};

// Forwards every access to `inner` and logs it: to a file as lines
// "out 0310 69" / "in 0312 00", and/or into memory for tests.
class TracePort : public Port {
 public:
  explicit TracePort(Port& inner) : inner_(inner) {}

  void Out(uint16_t addr, uint8_t value) override;
  uint8_t In(uint16_t addr) override;
  // Passed on, not logged: it is no access.
  void AnnounceReads(uint32_t adr, uint64_t len) override { inner_.AnnounceReads(adr, len); }

  // Log lines go to `file` (not owned); nullptr stops them.
  void SetFile(std::FILE* file) { file_ = file; }
  // At most `max_bytes` of log lines go to the file (none set: no limit).
  // The line that would pass the limit is not written: TraceLimitLine is,
  // as the file's last line, and the log to the file stops.
  void SetLimit(uint64_t max_bytes) { limit_ = max_bytes; }
  uint64_t limit() const { return limit_; }
  // Bytes of log lines written to the file so far (the limit line aside).
  uint64_t bytes_logged() const { return logged_; }
  // True once the log stopped at the limit.
  bool limit_reached() const { return limit_reached_; }
  // The errno of the first write to the file that failed, or 0. The log to
  // the file stops at a failed write; the port goes on as before.
  int write_error() const { return write_error_; }
  // Keeps every access in entries() while on.
  void SetRecording(bool on) { recording_ = on; }
  const std::vector<TraceEntry>& entries() const { return entries_; }
  void Clear() { entries_.clear(); }
  // Writes buffered log lines to the file.
  void Flush();

  // The bytes written to `addr`, in order (for tests: what the link sent).
  std::vector<uint8_t> Written(uint16_t addr) const;

 private:
  void Log(bool out, uint16_t addr, uint8_t value);
  void LogToFile(bool out, uint16_t addr, uint8_t value);
  void Failed(int err);
  Port& inner_;
  std::FILE* file_ = nullptr;
  uint64_t limit_ = UINT64_MAX;
  uint64_t logged_ = 0;
  bool limit_reached_ = false;
  int write_error_ = 0;
  bool recording_ = false;
  std::vector<TraceEntry> entries_;
};

// "out 0310 69" or "in 0312 00".
std::string FormatTraceLine(const TraceEntry& e);

// The last line of a trace that reached its limit of `max_bytes`, with its
// line break.
std::string TraceLimitLine(uint64_t max_bytes);

}  // namespace memkite
