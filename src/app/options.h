// The command line: option scan and usage page.
#pragma once
#include <cstdint>

namespace memkite {

inline constexpr const char kProgramName[] = "MEMKITE";
inline constexpr const char kVersion[] = "V1.00";

struct Options {
  int port = 0x0310;                                   // -p<port>
  int32_t adr = static_cast<int32_t>(0x80100000);      // -$<adress>
  int cont = 0;                                        // -c
  int resume = 1;                                      // -f sets 0
  bool help = false;                                   // -h: usage page, nothing else
  int refresh_rate = 30;  // -r<n>: continuous-diff refreshes a second; 0: as fast as the link
  bool block_search = false;                           // -b: searches read whole pages
};

// Scans argv[1..argc-1]. The option letter is the second character of each
// argument (the first is not looked at, so -c, /c and xc are the same);
// unknown letters and unreadable numbers are passed over silently. An `h`
// stops the scan: help is set and later arguments are not looked at.
// -r takes a decimal number of at most 6 digits; -r with no digits keeps the
// default.
Options ScanOptions(int argc, const char* const* argv);

// The usage page, as written to standard output for -h.
const char* UsageText();

}  // namespace memkite
