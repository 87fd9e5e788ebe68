// SPDX-License-Identifier: MIT
#include "app/options.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "link/link.h"

#ifndef MEMKITE_VERSION
// Used when the build defines no version; VersionText() then gives "memkite unknown".
#define MEMKITE_VERSION "unknown"
#endif

namespace memkite {
namespace {

// For a long option `name` (without the dashes): true when arg is "--name"
// or "--name=VALUE"; *value then points at VALUE, or is null.
bool LongOption(const char* arg, std::string_view name, const char** value) {
  const std::string_view a(arg + 2);
  // substr cuts its count to the characters that are left, so an argument shorter than the name
  // compares unequal and nothing past its end is read.
  if (a.substr(0, name.size()) != name) return false;
  if (a.size() == name.size()) {
    *value = nullptr;
    return true;
  }
  // The argument is longer than the name here, so this index is in range. The test keeps
  // --batchfile from passing as --batch: the character after the name is 'f', not '='.
  if (a[name.size()] != '=') return false;
  *value = arg + 2 + name.size() + 1;
  return true;
}

// Scans the long option at argv[*cc + 1]; may take the next argument as its
// value (advancing *cc). Returns false when the scan ends here.
bool ScanLong(int argc, const char* const* argv, int* cc, Options* o) {
  const char* arg = argv[*cc + 1];
  const char* next = *cc + 2 < argc ? argv[*cc + 2] : nullptr;
  const char* value = nullptr;
  if (std::strcmp(arg, "--help") == 0) {
    o->help = true;
    o->long_help = true;
    return false;
  }
  if (std::strcmp(arg, "--version") == 0) {
    o->version = true;
    return false;
  }
  if (LongOption(arg, "batch", &value)) {
    o->batch = true;
    if (value != nullptr) {
      o->batch_file = value;
    } else if (next != nullptr && (next[0] != '-' || std::strcmp(next, "-") == 0)) {
      o->batch_file = next;
      ++*cc;
    }
    return true;
  }
  if (std::strcmp(arg, "--diff") == 0) {
    if (*cc + 3 >= argc) {
      o->error = "--diff needs two dump files";
      return false;
    }
    o->diff_a = argv[*cc + 2];
    o->diff_b = argv[*cc + 3];
    *cc += 2;
    return true;
  }
  if (std::strcmp(arg, "--once") == 0) {
    o->gdb_once = true;
    return true;
  }
  if (std::strcmp(arg, "--gdb-no-xml") == 0) {
    o->gdb_no_xml = true;
    return true;
  }
  if (std::strcmp(arg, "--shell") == 0) {
    o->batch = true;
    o->shell = true;
    return true;
  }
  if (std::strcmp(arg, "--any-address") == 0) {
    o->any_address = true;
    return true;
  }
  if (LongOption(arg, "gdb-server", &value)) {
    if (value == nullptr && next != nullptr && next[0] != '-') {
      value = next;
      ++*cc;
    }
    if (value == nullptr || value[0] == '\0') {
      o->error = "--gdb-server needs [HOST:]PORT";
      return false;
    }
    o->gdb_server = value;
    return true;
  }
  if (LongOption(arg, "read-size", &value)) {
    if (value == nullptr && next != nullptr) {
      value = next;
      ++*cc;
    }
    if (value == nullptr || !ParseReadSize(value, &o->read_size)) {
      o->error = "--read-size needs a number of bytes from 1 to 32767";
      return false;
    }
    return true;
  }
  o->error = std::string("unknown option ") + arg;
  return false;
}

}  // namespace

bool ParseReadSize(const char* text, int* size) {
  long v = 0;
  int digits = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9' || ++digits > 5) return false;
    v = v * 10 + (*c - '0');
  }
  if (digits == 0 || v < 1 || v > kMaxReadSize) return false;
  *size = static_cast<int>(v);
  return true;
}

bool ChooseReadSize(int option, const char* setting, int* size, std::string* error) {
  if (option != 0) {
    *size = option;
    return true;
  }
  if (setting == nullptr || setting[0] == '\0') {
    *size = kPageSize;
    return true;
  }
  if (ParseReadSize(setting, size)) return true;
  *error = std::string("MEMKITE_READ_SIZE must be a number of bytes from 1 to 32767, not \"") +
           setting + "\"";
  return false;
}

Options ScanOptions(int argc, const char* const* argv) {
  Options o;
  for (int cc = 0; cc + 1 < argc; ++cc) {
    const char* arg = argv[cc + 1];
    if (arg == nullptr || arg[0] == '\0' || arg[1] == '\0') continue;
    if (arg[0] == '-' && arg[1] == '-') {
      if (!ScanLong(argc, argv, &cc, &o)) return o;
      continue;
    }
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
      case 'y':
        o.quit_unasked = true;
        break;
      case 'h':
        o.help = true;
        return o;
      default:
        break;
    }
  }
  // Both modes take the link for themselves: one run is one of them.
  if (o.batch && !o.gdb_server.empty()) {
    o.error = std::string(o.shell ? "--shell" : "--batch") + " and --gdb-server cannot run together";
  }
  if (o.gdb_once && o.gdb_server.empty()) o.error = "--once goes with --gdb-server";
  if (o.shell && !o.batch_file.empty()) o.error = "--shell reads no file: --batch FILE runs one";
  if (!o.diff_a.empty() && (o.batch || !o.gdb_server.empty())) {
    o.error = "--diff runs alone, without --batch or --gdb-server";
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

std::string LongHelpText() {
  std::string t = UsageText();
  t +=
      "-r<n>               - continuous diff: n refreshes a second (default 30;\n"
      "                      0: as fast as the link goes)\n"
      "-b                  - block search: read the range a page at a time\n"
      "-y                  - ESC quits at once, without asking about lists\n"
      "                      not saved, locks running or cheats on\n"
      "--help              - this page\n"
      "--version           - the program's name and version\n"
      "--batch [FILE]      - run the commands in FILE (or standard input), no screen;\n"
      "                      the first error ends the run\n"
      "--shell             - type the commands at a prompt, with history and Tab\n"
      "                      completion (also --batch alone on a terminal)\n"
      "--any-address       - let the commands read and write outside RAM, the\n"
      "                      scratchpad and the ROM (the I/O registers too)\n"
      "--gdb-server [HOST:]PORT - serve the console to a GDB client\n"
      "--gdb-no-xml        - with --gdb-server: send no target description\n"
      "--once              - with --gdb-server: end when the first client detaches\n"
      "                      (else the server waits for the next one)\n"
      "--diff A B          - the bytes that changed from dump A to dump B, no console\n"
      "--read-size N       - bytes per read command of dumps, scans and debugger\n"
      "                      reads, 1 to 32767 (default 320, the page; more only\n"
      "                      where the console side serves it: check with dump --verify)\n"
      "\n"
      "Environment:\n"
      "MEMKITE_LINK        - what MEMKITE talks to:\n"
      "    card              the Comms-link card at the -p port (the default)\n"
      "    sim               the built-in simulated console, running a demo\n"
      "    sim:FILE          the simulated console with its RAM loaded from FILE\n"
      "    pcsxr[:HOST:PORT] pcsxr's debug socket (default 127.0.0.1:12345)\n"
      "    gdb:HOST:PORT     a GDB remote-protocol server\n"
      "MEMKITE_TRACE=FILE  - log every port access to FILE\n"
      "MEMKITE_TRACE_MAX   - the most the trace file may take (default 1G)\n"
      "MEMKITE_SIM_FAULTS  - make the simulated card misbehave (busy=N, never_ready,\n"
      "                      wrong_at=K, wrong_value=V)\n"
      "MEMKITE_READ_SIZE=N - as --read-size N, when that is not given\n"
      "\n"
      "In the program, ? lists the keys.\n";
  return t;
}

std::string VersionText() { return std::string("memkite ") + MEMKITE_VERSION + "\n"; }

}  // namespace memkite
