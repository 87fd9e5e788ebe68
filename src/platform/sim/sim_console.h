// SPDX-License-Identifier: MIT
// The built-in simulated console: its memory map, the demo program it runs,
// halting and the status word. See simulator.h for the map and the demo's
// addresses.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/sim/console.h"
#include "platform/sim/demo_program.h"

namespace memkite {

class SimConsole : public Console {
 public:
  static constexpr uint32_t kRamSize = 2u << 20;
  static constexpr uint32_t kScratchSize = 1024;
  static constexpr uint32_t kRomSize = 512u << 10;
  // The demo catches up at most this many frames at once; a longer gap since
  // the last look (the program idle for over ten minutes) is skipped, as a
  // game drops frames it had no time for.
  static constexpr uint64_t kMaxCatchUpFrames = 10 * 60 * 60;

  // A console that is running its demo, as if it had just booted.
  explicit SimConsole(Clock& clock);

  // Any 32-bit address: RAM, scratchpad or ROM as mapped, else 0.
  uint8_t ReadByte(uint32_t addr) override;
  // While halted: RAM up to the end of its 2 MiB (or of the mirrors).
  size_t ReadHeld(uint32_t addr, size_t n, uint8_t* out) override;
  // Any 32-bit address: RAM and scratchpad take the byte; ROM and unmapped
  // addresses ignore it.
  void WriteByte(uint32_t addr, uint8_t value) override;
  // Stops the console (and its demo) where it is; no effect when halted.
  void Halt() override;
  // Lets a halted console run on from where it stopped; the time it spent
  // halted is not made up. No effect when running.
  void Resume() override;
  // Restarts from the reset address, running: the status word starts at
  // 0xBFC00000, and with the demo on, RAM and scratchpad are laid out afresh.
  // A loaded RAM image (demo off) is kept.
  void Reset() override;
  // The program counter: see simulator.h.
  uint32_t Status() override;
  bool Running() const override { return running_; }

  // The 2 MiB of RAM, for tests; brought up to date with the clock first.
  uint8_t* ram();
  // The 1 KiB scratchpad, likewise.
  uint8_t* scratchpad();
  // Loads RAM from the file at `path` (at most 2 MiB; a shorter file is
  // zero-filled) and turns the demo off, so the image stays as it is.
  // On success returns true. On failure (missing, unreadable, not a regular
  // file, larger than 2 MiB) returns false with a message naming the file in *error (when
  // `error` is not nullptr), and changes nothing.
  bool LoadRamImage(const std::string& path, std::string* error);
  // On: lays out the demo afresh and runs it (no effect when already on).
  // Off: the demo stops; RAM keeps what it holds.
  void SetDemo(bool on);
  bool demo() const { return demo_on_; }
  // Frames the demo has run since it was laid out.
  uint64_t demo_frames() const { return demo_.frames(); }

 private:
  // Brings the running time and the demo up to the clock; cheap when halted.
  void Sync();

  Clock& clock_;
  std::vector<uint8_t> ram_;
  std::array<uint8_t, kScratchSize> scratch_{};
  DemoProgram demo_;
  bool demo_on_ = true;
  bool running_ = true;
  uint64_t last_us_ = 0;       // clock reading at the last Sync while running
  uint64_t run_us_ = 0;        // time spent running since the last reset
  uint64_t demo_base_us_ = 0;  // run_us_ when the demo was laid out
  uint64_t boot_until_us_ = 0; // run_us_ up to which the console is still in ROM
};

}  // namespace memkite
