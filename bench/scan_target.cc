// SPDX-License-Identifier: MIT
// A small process that holds a RAM image for the desktop scanner to scan:
// the image in a mapping of its own, exactly its 2 MiB between two pages
// that cannot be read (so the kernel never joins it to a neighbour, and the
// scanner can be kept to just those bytes), nothing else of note, asleep
// until it is ended.
//
//   scan_target IMAGE      prints "ready ADDRESS" once the image is in place
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace {
constexpr size_t kSize = 2u << 20;
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: scan_target IMAGE\n");
    return 2;
  }
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* whole = mmap(nullptr, kSize + 2 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (whole == MAP_FAILED) {
    std::perror("scan_target: mmap");
    return 1;
  }
  auto* image = static_cast<uint8_t*>(whole) + page;
  if (mprotect(image, kSize, PROT_READ | PROT_WRITE) != 0) {
    std::perror("scan_target: mprotect");
    return 1;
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
