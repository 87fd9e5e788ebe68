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

  // Log lines go to `file` (not owned); nullptr stops them.
  void SetFile(std::FILE* file) { file_ = file; }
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
  Port& inner_;
  std::FILE* file_ = nullptr;
  bool recording_ = false;
  std::vector<TraceEntry> entries_;
};

// "out 0310 69" or "in 0312 00".
std::string FormatTraceLine(const TraceEntry& e);

}  // namespace memkite
