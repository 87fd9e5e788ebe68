// SPDX-License-Identifier: MIT
// The command line: option scan and usage page.
#pragma once
#include <cstdint>
#include <string>

namespace memkite {

inline constexpr const char kProgramName[] = "MEMKITE";
inline constexpr const char kVersion[] = "V1.00";

struct Options {
  int port = 0x0310;                                   // -p<port>
  int32_t adr = static_cast<int32_t>(0x80100000);      // -$<adress>
  int cont = 0;                                        // -c
  int resume = 1;                                      // -f sets 0
  bool help = false;                                   // -h or --help: usage page, nothing else
  bool long_help = false;                              // --help: also the long options, environment
  bool version = false;                                // --version: name and version, nothing else
  bool batch = false;                                  // --batch [FILE]: the command mode
  std::string batch_file;                              //   its FILE ("" : standard input)
  bool shell = false;                                  // --shell: the command mode at a prompt
  bool any_address = false;                            // --any-address: no memory-map rule
  std::string gdb_server;                              // --gdb-server [HOST:]PORT ("" : not asked for)
  bool gdb_once = false;                               // --once: the GDB server ends after one client
  bool gdb_no_xml = false;                             // --gdb-no-xml: no target description
  std::string diff_a, diff_b;                          // --diff A B: the changes between two dumps
  std::string error;                                   // a bad long option: the one-line message
  int refresh_rate = 30;  // -r<n>: continuous-diff refreshes a second; 0: as fast as the link
  bool block_search = false;                           // -b: searches read whole pages
  bool quit_unasked = false;  // -y: ESC quits at once, unsaved or running work or not
  int read_size = 0;  // --read-size N: bytes per read command of long work; 0: not given
};

// A read size as --read-size and MEMKITE_READ_SIZE take it: decimal digits
// only, 1 to kMaxReadSize. On success sets *size and returns true.
bool ParseReadSize(const char* text, int* size);

// The read size in force: `option` (the --read-size given, 0 for none), else
// `setting` (MEMKITE_READ_SIZE, null or empty for none), else the page's 320.
// On a setting that does not parse returns false with the message in *error.
bool ChooseReadSize(int option, const char* setting, int* size, std::string* error);

// Scans argv[1..argc-1]. An argument that starts with "--" is a long option:
// --help and --version set their field and stop the scan; --batch takes the
// next argument as its FILE unless that starts with '-' (a lone "-" is a
// file name too), or FILE given as --batch=FILE; --gdb-server takes
// [HOST:]PORT as the next argument or after '='; --diff takes the next two
// arguments; --read-size takes N as the next argument or after '='. Any other "--" argument, --gdb-server without a value and --diff
// without two, sets `error` and stops the scan.
// Every other argument is a letter option: the letter is its second
// character (the first is not looked at, so -c, /c and xc are the same);
// unknown letters and unreadable numbers are passed over silently. An `h`
// stops the scan: help is set and later arguments are not looked at.
// -r takes a decimal number of at most 6 digits; -r with no digits keeps the
// default.
Options ScanOptions(int argc, const char* const* argv);

// The usage page, as written to standard output for -h.
const char* UsageText();
// What --help writes: the usage page, the long options and the environment
// settings.
std::string LongHelpText();
// What --version writes: the program's name and version, one line.
std::string VersionText();

}  // namespace memkite
