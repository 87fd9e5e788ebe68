// SPDX-License-Identifier: MIT
#include "platform/sim/sim_console.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace memkite {

namespace {

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

constexpr uint32_t kScratchBase = 0x1F800000u;
constexpr uint32_t kRomBase = 0x1FC00000u;
constexpr uint32_t kMirrorEnd = 0x00800000u;  // RAM repeats through the first 8 MiB
constexpr uint64_t kBootMicros = 100000;      // time spent in ROM after a reset

constexpr char kRomText[] = "MEMKITE SIMULATED ROM";

// The ROM area: generated, not a firmware image. Its text at the start of
// every 64 KiB, a fixed pattern between.
uint8_t RomByte(uint32_t off) {
  uint32_t in_block = off & 0xFFFFu;
  if (in_block < sizeof kRomText - 1) return static_cast<uint8_t>(kRomText[in_block]);
  return static_cast<uint8_t>((off * 0x9Du) ^ (off >> 8));
}

}  // namespace

SimConsole::SimConsole(Clock& clock) : clock_(clock), ram_(kRamSize, 0) {
  last_us_ = clock_.NowMicros();
  demo_.Start(ram_.data(), scratch_.data());
}

// The segments that see physical memory: 0x00000000 (user), 0x80000000
// (cached) and 0xA0000000 (uncached); the rest of the 4 GiB reads 0.
// The scratchpad is not reachable through the uncached segment.
uint8_t SimConsole::ReadByte(uint32_t addr) {
  uint32_t seg = addr & 0xE0000000u;
  if (seg != 0 && seg != 0x80000000u && seg != 0xA0000000u) return 0;
  uint32_t phys = addr & 0x1FFFFFFFu;
  if (phys < kMirrorEnd) {
    Sync();
    return ram_[phys & (kRamSize - 1)];
  }
  if (phys - kScratchBase < kScratchSize && seg != 0xA0000000u) {
    Sync();
    return scratch_[phys - kScratchBase];
  }
  if (phys - kRomBase < kRomSize) return RomByte(phys - kRomBase);
  return 0;
}

size_t SimConsole::ReadHeld(uint32_t addr, size_t n, uint8_t* out) {
  // Running, every read lets the demo catch up first.
  if (running_) return 0;
  uint32_t seg = addr & 0xE0000000u;
  if (seg != 0 && seg != 0x80000000u && seg != 0xA0000000u) return 0;
  uint32_t phys = addr & 0x1FFFFFFFu;
  if (phys >= kMirrorEnd) return 0;
  // Up to where the offset in RAM wraps (the mirrors and the segments begin
  // at multiples of 2 MiB).
  uint32_t off = phys & (kRamSize - 1);
  size_t k = std::min<size_t>(n, kRamSize - off);
  std::memcpy(out, ram_.data() + off, k);
  return k;
}

void SimConsole::WriteByte(uint32_t addr, uint8_t value) {
  uint32_t seg = addr & 0xE0000000u;
  if (seg != 0 && seg != 0x80000000u && seg != 0xA0000000u) return;
  uint32_t phys = addr & 0x1FFFFFFFu;
  if (phys < kMirrorEnd) {
    Sync();
    ram_[phys & (kRamSize - 1)] = value;
  } else if (phys - kScratchBase < kScratchSize && seg != 0xA0000000u) {
    Sync();
    scratch_[phys - kScratchBase] = value;
  }
}

void SimConsole::Sync() {
  if (!running_) return;
  uint64_t now = clock_.NowMicros();
  if (now > last_us_) run_us_ += now - last_us_;
  last_us_ = now;
  if (!demo_on_ || run_us_ <= demo_base_us_) return;
  uint64_t due = (run_us_ - demo_base_us_) * demo::kFramesPerSecond / 1000000;
  uint64_t done = demo_.frames();
  if (due <= done) return;
  if (due - done > kMaxCatchUpFrames) {
    // Skip the frames there was no time for; keep the schedule's phase.
    demo_base_us_ += (due - done - kMaxCatchUpFrames) * 1000000 / demo::kFramesPerSecond;
    due = (run_us_ - demo_base_us_) * demo::kFramesPerSecond / 1000000;
  }
  for (; done < due; ++done) demo_.Step(ram_.data(), scratch_.data());
}

void SimConsole::Halt() {
  Sync();
  running_ = false;
}

void SimConsole::Resume() {
  if (running_) return;
  last_us_ = clock_.NowMicros();
  running_ = true;
}

void SimConsole::Reset() {
  running_ = true;
  last_us_ = clock_.NowMicros();
  run_us_ = 0;
  boot_until_us_ = kBootMicros;
  demo_base_us_ = kBootMicros;  // the game starts once the boot is over
  if (demo_on_) demo_.Start(ram_.data(), scratch_.data());
}

// While booting after a reset, the counter runs through the ROM from the reset
// address; then it circles through the demo's 64-word main loop, one word per
// millisecond of running time. So the word moves while the console runs,
// stands still while it is halted, and a reset shows as 0xBFC00000.
uint32_t SimConsole::Status() {
  Sync();
  if (run_us_ < boot_until_us_) return 0xBFC00000u + 4u * static_cast<uint32_t>(run_us_ / 1000);
  uint64_t ms = (run_us_ - boot_until_us_) / 1000;
  return 0x80000000u + demo::kLoop + 4u * static_cast<uint32_t>(ms % 64);
}

uint8_t* SimConsole::ram() {
  Sync();
  return ram_.data();
}

uint8_t* SimConsole::scratchpad() {
  Sync();
  return scratch_.data();
}

bool SimConsole::LoadRamImage(const std::string& path, std::string* error) {
  // Opened without waiting: a FIFO with no writer must not hold up the
  // start. Only a regular file is a RAM image.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    SetError(error, "cannot open RAM image " + path + ": " + std::strerror(errno));
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    SetError(error, "RAM image " + path + " is not a regular file");
    return false;
  }
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    ::close(fd);
    SetError(error, "cannot open RAM image " + path + ": " + std::strerror(errno));
    return false;
  }
  // One byte more than fits tells an oversized file from a full one.
  std::vector<uint8_t> image(kRamSize + 1);
  size_t got = std::fread(image.data(), 1, image.size(), f);
  bool failed = std::ferror(f) != 0;
  int err = errno;
  std::fclose(f);
  if (failed) {
    SetError(error, "cannot read RAM image " + path + ": " + std::strerror(err));
    return false;
  }
  if (got > kRamSize) {
    SetError(error, "RAM image " + path + " is larger than 2 MiB (2097152 bytes)");
    return false;
  }
  Sync();
  std::memcpy(ram_.data(), image.data(), got);
  std::memset(ram_.data() + got, 0, kRamSize - got);
  demo_on_ = false;
  return true;
}

void SimConsole::SetDemo(bool on) {
  Sync();
  if (on == demo_on_) return;
  demo_on_ = on;
  if (on) {
    demo_base_us_ = run_us_;
    demo_.Start(ram_.data(), scratch_.data());
  }
}

}  // namespace memkite
