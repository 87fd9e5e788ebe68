// SPDX-License-Identifier: MIT
#include "platform/sim/demo_program.h"

#include <cstring>

namespace memkite {

namespace {

// Lays out a small game's variables in console RAM and advances them one frame at a time. Start
// clears both memories and writes the opening state, so it must run before Step. Step reads most
// variables back from RAM, changes them and stores them again, which lets outside writes take
// effect. The play time, the message and the pace of the score follow the private frames_ counter
// instead, so writes to RAM cannot shift them.
constexpr uint32_t kRamSize = 2u << 20;

// Assembles the value byte by byte, lowest first, so neither the host's byte order nor alignment
// matters.
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
// Copies no terminating zero, so text can sit directly against the next field, as "PLAYER 1" does
// before kTimer.
void PutText(uint8_t* p, const char* s) { std::memcpy(p, s, std::strlen(s)); }

// Moves one coordinate by its step and bounces it off 0 and `max`.
void Bounce(uint8_t* pos, uint8_t* step, int max) {
  // The step byte is signed: 0xFE means -2. At 304 with step 2, v is 306, so the step turns to -2
  // and the position stays 304 for this frame; the next gives 302.
  int v = Get16(pos) + static_cast<int8_t>(*step);
  if (v < 0 || v > max) {
    *step = static_cast<uint8_t>(-static_cast<int8_t>(*step));
    v = v < 0 ? 0 : max;
  }
  Put16(pos, static_cast<uint16_t>(v));
}

void PutPlayTime(uint8_t* ram, uint64_t seconds) {
  // Hours wrap after 99. 3725 seconds give 01:02:05; only digits are written, and the colons
  // remain from Start.
  uint64_t h = (seconds / 3600) % 100, m = (seconds / 60) % 60, s = seconds % 60;
  uint8_t* p = ram + demo::kPlayTime + 5;  // after "TIME "
  p[0] = static_cast<uint8_t>('0' + h / 10);
  p[1] = static_cast<uint8_t>('0' + h % 10);
  p[3] = static_cast<uint8_t>('0' + m / 10);
  p[4] = static_cast<uint8_t>('0' + m % 10);
  p[6] = static_cast<uint8_t>('0' + s / 10);
  p[7] = static_cast<uint8_t>('0' + s % 10);
}

}  // namespace

void DemoProgram::Start(uint8_t* ram, uint8_t* scratch) {
  frames_ = 0;
  std::memset(ram, 0, kRamSize);
  std::memset(scratch, 0, 1024);
  // The main loop the status word walks through: 63 x "addiu t0,t0,1", then
  // "j 0x80010000" (the delay slot is the loop's first word again).
  for (uint32_t i = 0; i < 63; ++i) Put32(ram + demo::kLoop + 4 * i, 0x25080001u);
  // The jump holds a word index: 0x4000 times 4 is 0x10000, which is kLoop, so the two must change
  // together.
  Put32(ram + demo::kLoop + 4 * 63, 0x08004000u);
  PutText(ram + demo::kHello, "HELLO WORLD");
  PutText(ram + demo::kHelloMixed, "Hello World");
  static constexpr uint8_t kBytes[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x12, 0x00, 0x34, 0x12, 0xFF, 0x34};
  std::memcpy(ram + demo::kPatterns, kBytes, sizeof kBytes);
  PutText(ram + demo::kTitle, "MEMKITE DEMO");
  Put16(ram + demo::kPosX, 100);
  Put16(ram + demo::kPosY, 60);
  ram[demo::kDx] = 2;
  ram[demo::kDy] = 1;
  ram[demo::kLives] = 3;
  ram[demo::kLevel] = 1;
  PutText(ram + demo::kPlayer, "PLAYER 1");
  Put16(ram + demo::kTimer, demo::kTimerStart);
  Put32(ram + demo::kRandom, 0x1234ABCDu);
  PutText(ram + demo::kMessage, demo::kMessages[0]);
  for (uint32_t i = 0; i < 256; ++i) ram[demo::kGlyphs + i] = static_cast<uint8_t>(i);
  PutText(ram + demo::kPlayTime, "TIME 00:00:00");
  PutText(ram + demo::kTheEnd, "THE END");
}

void DemoProgram::Step(uint8_t* ram, uint8_t* scratch) {
  ++frames_;
  uint32_t count = Get32(ram + demo::kFrames) + 1;
  Put32(ram + demo::kFrames, count);
  Put32(scratch + demo::kScratchFrames, count);
  if (frames_ % 15 == 0) Put32(ram + demo::kScore, Get32(ram + demo::kScore) + 10);
  Bounce(ram + demo::kPosX, ram + demo::kDx, 304);
  Bounce(ram + demo::kPosY, ram + demo::kDy, 224);
  // Unsigned arithmetic wraps modulo 2^32, so the sequence follows entirely from the value in RAM.
  Put32(ram + demo::kRandom, Get32(ram + demo::kRandom) * 1103515245u + 12345u);

  uint8_t sub = static_cast<uint8_t>(ram[demo::kSubFrame] + 1);
  // Using >= also catches a written value beyond 59: 200 becomes 201 and restarts the second.
  if (sub >= demo::kFramesPerSecond) {
    sub = 0;
    uint16_t timer = Get16(ram + demo::kTimer);
    // The timer goes from 1 straight to 300, so 0 is never stored here; a 0 written from outside
    // also restarts it and raises the level.
    if (timer <= 1) {
      timer = demo::kTimerStart;
      ram[demo::kLevel] = static_cast<uint8_t>(ram[demo::kLevel] + 1);
    } else {
      --timer;
    }
    Put16(ram + demo::kTimer, timer);
  }
  ram[demo::kSubFrame] = sub;
  if (frames_ % demo::kFramesPerSecond == 0) PutPlayTime(ram, frames_ / demo::kFramesPerSecond);
  if (frames_ % demo::kFramesPerMessage == 0) {
    // Frame 300 shows message 1 and frame 1200 returns to message 0. Equal lengths let each text
    // cover the last completely.
    PutText(ram + demo::kMessage,
            demo::kMessages[(frames_ / demo::kFramesPerMessage) % demo::kMessageCount]);
  }
}

}  // namespace memkite
