// SPDX-License-Identifier: MIT
// What the debugger needs of the console: its memory read and written and
// the status word, nothing else (the link can do no more). Abstract so that
// the command mode's link, the GDB server's target and tests' RAM images
// each serve it; the real one over the link is LinkConsoleMemory.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "link/link.h"

namespace memkite {

class ConsoleMemory {
 public:
  virtual ~ConsoleMemory() = default;
  // Reads `len` bytes at `addr` into `out`. On failure returns false with the
  // reason in *error.
  virtual bool Read(uint32_t addr, uint32_t len, uint8_t* out, std::string* error) = 0;
  // Writes `len` bytes at `addr`. On failure returns false with the reason.
  virtual bool Write(uint32_t addr, const uint8_t* data, uint32_t len, std::string* error) = 0;
  // The status word (the program counter on the emulators). On failure
  // returns false with the reason.
  virtual bool Status(uint32_t* status, std::string* error) = 0;
  // Keeps the console halted from one call to the next until Release, so
  // that what is read and written in between sees no instruction run.
  virtual void Hold() = 0;
  virtual void Release() = 0;
};

// Holds the console halted for a scope.
class HoldConsole {
 public:
  explicit HoldConsole(ConsoleMemory& m) : m_(m) { m_.Hold(); }
  ~HoldConsole() { m_.Release(); }
  HoldConsole(const HoldConsole&) = delete;
  HoldConsole& operator=(const HoldConsole&) = delete;

 private:
  ConsoleMemory& m_;
};

// The console over the link: page-sized read and write commands, one resume
// after each call unless the console is frozen or held. Link errors are the
// link observer's to report (`failed`, when given, says whether one came
// since the call began; without it every call succeeds).
class LinkConsoleMemory : public ConsoleMemory {
 public:
  LinkConsoleMemory(Link& link, std::function<bool()> failed = {})
      : link_(link), failed_(std::move(failed)) {}
  bool Read(uint32_t addr, uint32_t len, uint8_t* out, std::string* error) override;
  bool Write(uint32_t addr, const uint8_t* data, uint32_t len, std::string* error) override;
  bool Status(uint32_t* status, std::string* error) override;
  void Hold() override;
  void Release() override;

 private:
  bool Done(std::string* error);

  Link& link_;
  std::function<bool()> failed_;
  int held_ = 0;
  int resume_before_ = 1;
};

}  // namespace memkite
