// SPDX-License-Identifier: MIT
// Arbitrary argument vectors into the option scan.
//
// The input is split at zero bytes into arguments (each in an allocation of
// its own exact size, so a read past an argument's end is a sanitizer
// finding). Checks, besides no crash:
//  - every field stays in its range;
//  - a scan of all arguments equals the arguments taken one at a time, the
//    later winning and `h` ending the scan;
//  - the first character of an argument is never looked at;
//  - an argument whose number starts with hex digits sets the port to its
//    first 4 digits, the first page to its first 8.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "app/options.h"

namespace {

using memkite::Options;
using memkite::ScanOptions;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_options: %s\n", what);
  std::abort();
}

Options ScanOne(const char* arg) {
  const char* argv[] = {"memkite", arg, nullptr};
  return ScanOptions(2, argv);
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The value of the leading hex digits of s, at most `width` of them; false
// when s does not start with a hex digit, or starts with 0x (scanf takes that
// as a prefix, counted in the width).
bool LeadingHex(const char* s, int width, uint32_t* v) {
  if (!IsHex(s[0])) return false;
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) return false;
  uint32_t r = 0;
  for (int i = 0; i < width && IsHex(s[i]); ++i) {
    const char c = s[i];
    const uint32_t d = c <= '9' ? static_cast<uint32_t>(c - '0')
                                : static_cast<uint32_t>((c | 0x20) - 'a' + 10);
    r = (r << 4) | d;
  }
  *v = r;
  return true;
}

void CheckRanges(const Options& o) {
  if (o.port < 0 || o.port > 0xFFFF) Fail("port out of 16 bits");
  if (o.cont != 0 && o.cont != 1) Fail("cont neither 0 nor 1");
  if (o.resume != 0 && o.resume != 1) Fail("resume neither 0 nor 1");
}

bool IsLong(const char* arg) { return arg[0] == '-' && arg[1] == '-'; }

bool Letters(const Options& a, const Options& b) {
  return a.port == b.port && a.adr == b.adr && a.cont == b.cont && a.resume == b.resume &&
         a.help == b.help;
}

// A long option alone: exactly one of its outcomes, and no letter option set.
void CheckLong(const char* arg, const Options& o) {
  const std::string a(arg);
  Options d;
  d.help = o.help;
  if (!Letters(o, d)) Fail("a long option set a letter option");
  const bool help = a == "--help";
  const bool version = a == "--version";
  const bool batch = a == "--batch" || a.rfind("--batch=", 0) == 0;
  const bool gdb = a.rfind("--gdb-server=", 0) == 0 && a.size() > 13;
  const bool shell = a == "--shell";
  const bool no_xml = a == "--gdb-no-xml";
  const bool any_address = a == "--any-address";
  // --read-size=N: one to five decimal digits, 1 to 32767.
  long size = -1;
  if (a.rfind("--read-size=", 0) == 0 && a.size() > 12 && a.size() <= 17 &&
      a.find_first_not_of("0123456789", 12) == std::string::npos) {
    size = std::stol(a.substr(12));
  }
  const bool read_size = size >= 1 && size <= 32767;
  if (read_size != (o.read_size != 0) || (read_size && o.read_size != size))
    Fail("read_size not set exactly by --read-size=N");
  if (o.help != help || o.long_help != help) Fail("help not set exactly by --help");
  if (o.version != version) Fail("version not set exactly by --version");
  if (o.batch != (batch || shell)) Fail("batch not set exactly by --batch and --shell");
  if (o.shell != shell) Fail("shell not set exactly by --shell");
  if (o.gdb_no_xml != no_xml) Fail("gdb_no_xml not set exactly by --gdb-no-xml");
  if (o.any_address != any_address) Fail("any_address not set exactly by --any-address");
  if (batch && a.size() > 8 && o.batch_file != a.substr(8)) Fail("--batch=FILE lost its FILE");
  if (gdb != !o.gdb_server.empty() || (gdb && o.gdb_server != a.substr(13)))
    Fail("gdb_server not set exactly by --gdb-server=VALUE");
  // --diff alone lacks its two files: an error too.
  if (o.error.empty() ==
      !(help || version || batch || gdb || shell || no_xml || any_address || read_size))
    Fail("a long option neither known nor an error");
}

void CheckOne(const char* arg) {
  const Options d;
  const Options o = ScanOne(arg);
  CheckRanges(o);
  if (IsLong(arg)) {
    CheckLong(arg, o);
    return;
  }
  const size_t len = std::strlen(arg);
  if (len < 2) {
    if (o.port != d.port || o.adr != d.adr || o.cont != d.cont || o.resume != d.resume || o.help)
      Fail("an argument shorter than two characters changed something");
    return;
  }
  // Any other first character gives the same result.
  std::vector<char> other(arg, arg + len + 1);
  other[0] = other[0] == 'x' ? '/' : 'x';  // never '-': that could make it a long option
  const Options o2 = ScanOne(other.data());
  if (o2.port != o.port || o2.adr != o.adr || o2.cont != o.cont || o2.resume != o.resume ||
      o2.help != o.help)
    Fail("the first character of an argument changed the result");

  const char letter = arg[1];
  uint32_t v = 0;
  if (letter != 'p' && o.port != d.port) Fail("port set by another letter");
  if (letter != '$' && o.adr != d.adr) Fail("first page set by another letter");
  if ((letter == 'c') != (o.cont == 1)) Fail("cont not set exactly by c");
  if ((letter == 'f') != (o.resume == 0)) Fail("resume not cleared exactly by f");
  if ((letter == 'h') != o.help) Fail("help not set exactly by h");
  if (letter == 'p' && LeadingHex(arg + 2, 4, &v) && static_cast<uint32_t>(o.port) != v)
    Fail("port is not the first 4 hex digits");
  if (letter == '$' && LeadingHex(arg + 2, 8, &v) && static_cast<uint32_t>(o.adr) != v)
    Fail("first page is not the first 8 hex digits");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kMaxArgs = 64;
  std::vector<char*> owned;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (owned.size() < kMaxArgs) {
    const size_t zero = rest.find('\0');
    const std::string_view a = rest.substr(0, zero);
    char* p = static_cast<char*>(std::malloc(a.size() + 1));
    std::memcpy(p, a.data(), a.size());
    p[a.size()] = '\0';
    owned.push_back(p);
    if (zero == std::string_view::npos) break;
    rest.remove_prefix(zero + 1);
  }

  std::vector<const char*> argv;
  argv.push_back("memkite");
  for (char* p : owned) argv.push_back(p);
  argv.push_back(nullptr);
  const int argc = static_cast<int>(argv.size() - 1);

  const Options all = ScanOptions(argc, argv.data());
  CheckRanges(all);
  ScanOptions(1, argv.data());  // the program name alone

  // Every argument alone, long options too.
  for (int i = 1; i < argc; ++i) CheckOne(argv[i]);
  // A long option may take the next argument and may end the scan; the
  // letter options before the first one scan as they would alone.
  int first_long = argc;
  for (int i = 1; i < argc; ++i) {
    if (IsLong(argv[i])) {
      first_long = i;
      break;
    }
  }
  const Options prefix = ScanOptions(first_long, argv.data());
  if (first_long < argc && !prefix.help) {
    // A first long option that ends the scan whatever follows it: the
    // result is the letters before it and its own outcome.
    const Options one = ScanOne(argv[first_long]);
    // --gdb-server, --read-size and --diff take what follows: alone they are
    // errors. --once alone is an error of the whole line (it goes with
    // --gdb-server), found after the scan: it ends nothing.
    const bool takes_next = std::strcmp(argv[first_long], "--gdb-server") == 0 ||
                            std::strcmp(argv[first_long], "--read-size") == 0 ||
                            std::strcmp(argv[first_long], "--diff") == 0;
    const bool checked_after = std::strcmp(argv[first_long], "--once") == 0;
    if (!takes_next && !checked_after && (one.help || one.version || !one.error.empty())) {
      if (all.port != prefix.port || all.adr != prefix.adr || all.cont != prefix.cont ||
          all.resume != prefix.resume || all.help != one.help || all.version != one.version ||
          all.error != one.error)
        Fail("a long option that ends the scan is not the end of it");
    }
  }

  // The arguments one at a time: the later wins, h ends the scan. Whether an
  // argument sets a number is seen by scanning it after two different
  // earlier values: an unreadable number keeps whichever came before.
  Options expect;
  for (int i = 1; i < first_long; ++i) {
    const Options one = ScanOne(argv[i]);
    if (one.help) {
      expect.help = true;
      break;
    }
    const char* p1[] = {"memkite", "-p1", "-$1", argv[i], nullptr};
    const char* p2[] = {"memkite", "-p2", "-$2", argv[i], nullptr};
    const Options a = ScanOptions(4, p1);
    const Options b = ScanOptions(4, p2);
    if (a.port == 1 && b.port == 2) {
      // keeps the port so far
    } else if (a.port == b.port && a.port == one.port) {
      expect.port = one.port;
    } else {
      Fail("the port an argument sets depends on the arguments before it");
    }
    if (a.adr == 1 && b.adr == 2) {
      // keeps the first page so far
    } else if (a.adr == b.adr && a.adr == one.adr) {
      expect.adr = one.adr;
    } else {
      Fail("the first page an argument sets depends on the arguments before it");
    }
    if (one.cont == 1) expect.cont = 1;
    if (one.resume == 0) expect.resume = 0;
  }
  if (prefix.port != expect.port || prefix.adr != expect.adr || prefix.cont != expect.cont ||
      prefix.resume != expect.resume || prefix.help != expect.help)
    Fail("the whole scan differs from the arguments taken one at a time");
  if (first_long == argc && !Letters(all, prefix)) Fail("the scan of all arguments is not stable");

  for (char* p : owned) std::free(p);
  return 0;
}
