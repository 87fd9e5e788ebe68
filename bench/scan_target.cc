// SPDX-License-Identifier: MIT
// A small process that holds a RAM image for the desktop scanner to scan:
// the image in a static array (the scanner's default regions include it),
// nothing else of note, asleep until it is ended.
//
//   scan_target IMAGE      prints "ready ADDRESS" once the image is in place
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace {
constexpr size_t kSize = 2u << 20;
uint8_t image[kSize];
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: scan_target IMAGE\n");
    return 2;
  }
  std::FILE* f = std::fopen(argv[1], "rb");
  if (f == nullptr || std::fread(image, 1, kSize, f) != kSize) {
    std::fprintf(stderr, "scan_target: cannot read %s\n", argv[1]);
    return 1;
  }
  std::fclose(f);
  std::printf("ready %p\n", static_cast<void*>(image));
  std::fflush(stdout);
  for (;;) pause();
}
