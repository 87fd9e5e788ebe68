#include <cstdio>

int main() {
  std::puts("MEMKITE: not built yet");
  return 1;
}
