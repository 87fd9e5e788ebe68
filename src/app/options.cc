#include "app/options.h"

#include <cstdio>

namespace memkite {

Options ScanOptions(int argc, const char* const* argv) {
  Options o;
  for (int cc = 0; cc + 1 < argc; ++cc) {
    const char* arg = argv[cc + 1];
    if (arg == nullptr || arg[0] == '\0' || arg[1] == '\0') continue;
    const auto argu = static_cast<unsigned char>(arg[1]);
    switch (argu) {
      case 'p': {
        unsigned int v = 0;
        if (std::sscanf(arg + 2, "%4x", &v) == 1) o.port = static_cast<int>(v & 0xFFFF);
        break;
      }
      case '$': {
        unsigned long v = 0;
        if (std::sscanf(arg + 2, "%8lx", &v) == 1) o.adr = static_cast<int32_t>(static_cast<uint32_t>(v));
        break;
      }
      case 'c':
        o.cont = 1;
        break;
      case 'f':
        o.resume = 0;
        break;
      case 'r': {
        unsigned int v = 0;
        // Digits only: "%u" would take a sign, and -r-1 is no rate.
        if (arg[2] >= '0' && arg[2] <= '9' && std::sscanf(arg + 2, "%6u", &v) == 1) {
          o.refresh_rate = static_cast<int>(v);
        }
        break;
      }
      case 'b':
        o.block_search = true;
        break;
      case 'h':
        o.help = true;
        return o;
      default:
        break;
    }
  }
  return o;
}

const char* UsageText() {
  return "\n"
         "MEMKITE V1.00 - PlayStation RAM viewer and editor\n"
         "\n"
         "Usage: MEMKITE [-p<port>] [-$<adress>] [-c] [-f] [-h]\n\n"
         "-p<port>     - Portadress of Comms-link card (default: 0310)\n"
         "-$<adress>   - RAMadress of PSX at startup (default: $80100000)\n"
         "-c           - startup with continous diff-read\n"
         "-f           - freeze PSX at startup\n"
         "-h           - This page\n\n";
}

}  // namespace memkite
