// SPDX-License-Identifier: MIT
// The small "game" that the simulated console runs while it is not halted.
// Its RAM layout is documented in simulator.h; the offsets here are offsets
// into the 2 MiB of RAM (console address 0x80000000 + offset).
#pragma once
#include <cstdint>

namespace memkite {

namespace demo {
inline constexpr uint32_t kLoop = 0x010000;       // 64 instruction words of the main loop
inline constexpr uint32_t kHello = 0x040000;      // "HELLO WORLD"
inline constexpr uint32_t kHelloMixed = 0x080000; // "Hello World"
inline constexpr uint32_t kPatterns = 0x0C0000;   // DE AD BE EF 12 00 34 12 FF 34
inline constexpr uint32_t kPage = 0x100000;       // the first page shown, 320 bytes
inline constexpr uint32_t kTitle = kPage + 0x00;      // "MEMKITE DEMO"
inline constexpr uint32_t kFrames = kPage + 0x10;     // u32 LE, +1 every frame
inline constexpr uint32_t kScore = kPage + 0x14;      // u32 LE, +10 every 15th frame
inline constexpr uint32_t kPosX = kPage + 0x18;       // u16 LE, 0..304, moves by dx every frame
inline constexpr uint32_t kPosY = kPage + 0x1A;       // u16 LE, 0..224, moves by dy every frame
inline constexpr uint32_t kDx = kPage + 0x1C;         // int8 (+2 / -2)
inline constexpr uint32_t kDy = kPage + 0x1D;         // int8 (+1 / -1)
inline constexpr uint32_t kLives = kPage + 0x1E;      // u8, 3
inline constexpr uint32_t kLevel = kPage + 0x1F;      // u8, from 1; +1 when the timer runs out
inline constexpr uint32_t kPlayer = kPage + 0x20;     // "PLAYER 1"
inline constexpr uint32_t kTimer = kPage + 0x28;      // u16 LE seconds, 300 down to 1, then 300 again
inline constexpr uint32_t kSubFrame = kPage + 0x2A;   // u8, frame within the second, 0..59
inline constexpr uint32_t kRandom = kPage + 0x2C;     // u32 LE, a new pseudo-random value every frame
inline constexpr uint32_t kMessage = kPage + 0x30;    // 16 characters, a new message every 300 frames
inline constexpr uint32_t kGlyphs = kPage + 0x40;     // the bytes 00..FF, fixed
inline constexpr uint32_t kPlayTime = 0x180000;   // "TIME hh:mm:ss", the time the demo has run
inline constexpr uint32_t kTheEnd = 0x1FFFF0;     // "THE END"
inline constexpr uint32_t kScratchFrames = 0x000; // scratchpad offset: copy of the frame counter

inline constexpr uint32_t kFramesPerSecond = 60;
inline constexpr uint16_t kTimerStart = 300;
inline constexpr uint32_t kFramesPerMessage = 300;
inline constexpr int kMessageCount = 4;
// The messages, each exactly 16 characters, shown in this order.
inline constexpr const char* kMessages[kMessageCount] = {
    "GET READY!      ", "GO GO GO!       ", "NICE MOVE!      ", "HURRY UP!       "};
}  // namespace demo

// Lays out the demo's RAM and runs it frame by frame. The game reads its
// variables back from RAM each frame, so values that someone writes into RAM
// while it runs are taken up (set the score and it counts on from there).
class DemoProgram {
 public:
  // Clears `ram` (2 MiB) and `scratch` (1 KiB) and writes the demo's start
  // state; the next frame is frame 1.
  void Start(uint8_t* ram, uint8_t* scratch);
  // Runs one frame.
  void Step(uint8_t* ram, uint8_t* scratch);
  // Frames run since Start.
  uint64_t frames() const { return frames_; }

 private:
  uint64_t frames_ = 0;
};

}  // namespace memkite
